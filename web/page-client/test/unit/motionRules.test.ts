import { afterEach, describe, expect, it, vi } from 'vitest';
import { movedEnough, snapToDevicePixel } from '../../src/motionRules';

afterEach(() => vi.unstubAllGlobals());

describe('movedEnough', () => {
  it.each<[number | null, number, number, boolean]>([
    [null, 0, 1, true],
    [10, 10, 1, false],
    [10, 10.49, 1, false],
    [10, 10.5, 1, true],
    [10, 9.5, 1, true],
    [10, 9.51, 1, false],
    // Two device pixels per CSS pixel: a quarter CSS pixel is half a device pixel.
    [10, 10.25, 2, true],
    [10, 10.24, 2, false],
    [10, 10.5, 0.5, false],
    [10, 11, 0.5, true],
  ])('from %s to %s at ratio %s: %s', (drawn, next, ratio, expected) => {
    expect(movedEnough(drawn, next, ratio)).toBe(expected);
  });

  it('takes the page device pixel ratio when none is given', () => {
    vi.stubGlobal('devicePixelRatio', 3);
    expect(movedEnough(0, 0.17)).toBe(true);
    expect(movedEnough(0, 0.16)).toBe(false);
  });
});

describe('snapToDevicePixel', () => {
  it.each<[number, number, number]>([
    [10.3, 1, 10],
    [10.5, 1, 11],
    [10.3, 2, 10.5],
    [10.2, 2, 10],
    [-0.6, 1, -1],
    [7, 1.5, 7.333333333333333],
    // A ratio that is no ratio is taken as 1.
    [10.3, 0, 10],
    [10.3, Number.NaN, 10],
  ])('%s CSS px at ratio %s lands on %s', (css, ratio, expected) => {
    expect(snapToDevicePixel(css, ratio)).toBeCloseTo(expected, 12);
  });
});
