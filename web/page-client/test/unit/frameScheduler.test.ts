import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFrameScheduler, type FrameInfo, type FrameScheduler } from '../../src/frameScheduler';
import { createFakeFrameWindow, type FakeFrameWindow } from '../fakeFrameWindow';

let win: FakeFrameWindow;
let scheduler: FrameScheduler;

beforeEach(() => {
  win = createFakeFrameWindow();
  scheduler = createFrameScheduler({ window: win });
});

afterEach(() => {
  scheduler.dispose();
  vi.unstubAllGlobals();
});

describe('the frame scheduler asks for frames', () => {
  it('one at a time while a task is awake, and none once every task sleeps', () => {
    let left = 3;
    const task = scheduler.add(() => --left > 0);
    expect(win.outstanding).toBe(1);
    task.wake();
    task.wake();
    expect(win.requested).toBe(1);

    win.runFrame(16);
    win.runFrame(33);
    expect(win.outstanding).toBe(1);
    win.runFrame(50);
    expect(task.awake).toBe(false);
    expect(win.outstanding).toBe(0);
    expect(win.requested).toBe(3);

    task.wake();
    expect(win.outstanding).toBe(1);
  });

  it.each<[string, (t: ReturnType<FrameScheduler['add']>) => void]>([
    ['asleep', (t) => t.sleep()],
    ['removed', (t) => t.remove()],
  ])('and cancels the one requested when the last awake task is %s', (_, stop) => {
    const task = scheduler.add(() => true);
    stop(task);
    expect(win.outstanding).toBe(0);
    if (task.awake) throw new Error('still awake');
  });

  it('none for a task added asleep, until it wakes', () => {
    const task = scheduler.add(() => true, { awake: false });
    expect(win.requested).toBe(0);
    task.wake();
    expect(win.outstanding).toBe(1);
  });

  it('none while the page is hidden, whatever wakes, and one again when it shows', () => {
    const calls: number[] = [];
    const task = scheduler.add((f) => {
      calls.push(f.timeMs);
      return true;
    });
    win.runFrame(16);
    win.show('hidden');
    expect(win.outstanding).toBe(0);
    task.sleep();
    task.wake();
    scheduler.add(() => true);
    expect(win.outstanding).toBe(0);

    win.show('visible');
    expect(win.outstanding).toBe(1);
    win.runFrame(5000);
    expect(calls).toEqual([16, 5000]);
  });

  it('none after dispose, and no task added afterwards asks for one', () => {
    const task = scheduler.add(() => true);
    scheduler.dispose();
    expect(win.outstanding).toBe(0);
    task.wake();
    scheduler.add(() => true);
    win.show('visible');
    expect(win.outstanding).toBe(0);
  });
});

describe('in a frame', () => {
  it('runs every awake task once, in the order they were added, with one frame request for all', () => {
    const order: string[] = [];
    const views = ['meter', 'spectrum', 'waveform', 'cursor', 'clock'];
    for (const name of views) scheduler.add(() => (order.push(name), true));
    expect(win.requested).toBe(1);
    win.runFrame(16);
    expect(order).toEqual(views);
  });

  it('tells each callback the frame time, the time since the last frame that ran, and the divisor', () => {
    const seen: FrameInfo[] = [];
    const task = scheduler.add((f) => {
      seen.push(f);
      return seen.length < 2;
    });
    win.runFrame(100);
    win.runFrame(116.5);
    task.wake();
    win.runFrame(900);
    expect(seen).toEqual([
      { timeMs: 100, intervalMs: 0, divisor: 1 },
      { timeMs: 116.5, intervalMs: 16.5, divisor: 1 },
      // The chain broke while every task slept: no interval across the gap.
      { timeMs: 900, intervalMs: 0, divisor: 1 },
    ]);
  });

  it('runs a task woken by another callback on the next frame, not this one', () => {
    const ran: string[] = [];
    const late = scheduler.add(() => void ran.push('late'), { awake: false });
    scheduler.add(() => {
      ran.push('early');
      late.wake();
    });
    win.runFrame(16);
    expect(ran).toEqual(['early']);
    expect(win.outstanding).toBe(1);
    win.runFrame(33);
    expect(ran).toEqual(['early', 'late']);
    expect(win.outstanding).toBe(0);
  });

  it.each<[string, (t: ReturnType<FrameScheduler['add']>) => void]>([
    ['put to sleep', (t) => t.sleep()],
    ['removed', (t) => t.remove()],
  ])('skips a task %s by an earlier callback', (_, stop) => {
    const ran: string[] = [];
    let second: ReturnType<FrameScheduler['add']> | undefined;
    scheduler.add(() => {
      ran.push('first');
      if (second) stop(second);
    });
    second = scheduler.add(() => (ran.push('second'), true));
    win.runFrame(16);
    expect(ran).toEqual(['first']);
    expect(win.outstanding).toBe(0);
  });

  it('keeps a task awake that wakes itself in its callback, and lets one that removes itself go', () => {
    let self: ReturnType<FrameScheduler['add']> | undefined;
    self = scheduler.add(() => self?.wake());
    const gone: ReturnType<FrameScheduler['add']> = scheduler.add(() => {
      gone.remove();
      return true;
    });
    win.runFrame(16);
    expect(self.awake).toBe(true);
    expect(gone.awake).toBe(false);
    expect(win.outstanding).toBe(1);
  });

  it.each([
    ['an Error', new Error('view broke')],
    ['a string', 'view broke'],
  ])('puts a callback that throws %s to sleep, reports it, and still runs the others', (_, thrown) => {
    const reported: unknown[] = [];
    vi.stubGlobal('reportError', (e: unknown) => reported.push(e));
    const ran: string[] = [];
    const broken = scheduler.add(() => {
      ran.push('broken');
      throw thrown;
    });
    scheduler.add(() => (ran.push('fine'), true));
    win.runFrame(16);
    win.runFrame(33);
    expect(ran).toEqual(['broken', 'fine', 'fine']);
    expect(broken.awake).toBe(false);
    expect(reported).toEqual([thrown]);
  });
});

describe('when the engine cannot keep its frames', () => {
  const VSYNC_MS = 1000 / 60;
  // What the engine itself needs after the callbacks before it can present.
  const ENGINE_MS = 3;

  interface Run {
    /** Frame times that ran callbacks. */
    runs: number[];
    divisors: number[];
    rateChanges: number[];
    changedAt: number[];
  }

  /**
   * Drives a scheduler like a 60 Hz display: each frame starts on a vsync, the
   * callbacks take `workMs(t)` on the scheduler's clock, and the next frame is
   * the first vsync after the work and the engine's own time are done.
   */
  function drive(workMs: (timeMs: number) => number, untilMs: number, hitchAt: number[] = [], engineMs = ENGINE_MS): Run {
    let clock = 0;
    const engine = createFakeFrameWindow();
    const sched = createFrameScheduler({ window: engine, now: () => clock });
    const result: Run = { runs: [], divisors: [], rateChanges: [], changedAt: [] };
    sched.onRateChange((d) => {
      result.rateChanges.push(d);
      result.changedAt.push(clock);
    });
    sched.add((f) => {
      result.runs.push(f.timeMs);
      result.divisors.push(f.divisor);
      clock += workMs(f.timeMs);
      return true;
    });
    let t = 0;
    while (t < untilMs) {
      clock = t;
      engine.runFrame(t);
      const hitch = hitchAt.some((h) => h >= t && h < t + VSYNC_MS) ? 100 : 0;
      t = Math.max(t + VSYNC_MS, Math.ceil((clock + engineMs + hitch) / VSYNC_MS - 1e-9) * VSYNC_MS);
    }
    sched.dispose();
    return result;
  }

  const runsPerSecond = (r: Run, fromMs: number, toMs: number) =>
    r.runs.filter((t) => t >= fromMs && t < toMs).length / ((toMs - fromMs) / 1000);

  it.each<[string, number, number, number[], number]>([
    ['light callbacks', 1, 3, [], 60],
    ['callbacks that take most of a frame', 2, 14, [2], 30],
    ['callbacks that take nearly two frames', 3, 30, [2, 3], 20],
    ['callbacks that take nearly three frames', 4, 45, [2, 3, 4], 15],
    // Slower than the slowest rate: every run is as prompt as the work allows.
    ['callbacks that take over four frames', 4, 70, [2, 3, 4], 12],
  ])('with %s settles on divisor %s and stays there', (_, settled, work, changes, perSecond) => {
    const r = drive(() => work, 10_000);
    expect(r.rateChanges).toEqual(changes);
    expect(r.divisors.at(-1)).toBe(settled);
    expect(runsPerSecond(r, 5000, 10_000)).toBeCloseTo(perSecond, 0);
  });

  // Light callbacks on frames `spacings` apart, repeated for ten seconds.
  function judgeSpacings(spacings: number[]): { sched: FrameScheduler; changes: number[] } {
    let clock = 0;
    const engine = createFakeFrameWindow();
    const sched = createFrameScheduler({ window: engine, now: () => clock });
    const changes: number[] = [];
    sched.onRateChange((d) => changes.push(d));
    sched.add(() => {
      clock += 1;
      return true;
    });
    for (let t = 0, i = 0; t < 10_000; t += spacings[i++ % spacings.length] ?? VSYNC_MS) {
      clock = t;
      engine.runFrame(t);
    }
    return { sched, changes };
  }

  const jitteredVsyncs = [...Array.from({ length: 28 }, () => VSYNC_MS), 7, VSYNC_MS - 7];
  it.each<[string, number[], number]>([
    // WebKitGTK now and then delivers a frame early, just after one that came late.
    ['a 60 Hz display whose engine now and then delivers a frame early', jitteredVsyncs, VSYNC_MS],
    ['a 60 Hz display whose engine delivers two frames together', [...jitteredVsyncs.slice(2), 1, VSYNC_MS - 1], VSYNC_MS],
    ['a 120 Hz display', [1000 / 120], 1000 / 120],
    ['a 144 Hz display with some jitter', [6.5, 7.4, 6.9, 7.0], 7.4],
    ['a 50 Hz display (taken as 60 Hz, whose frames are then on time)', [20], VSYNC_MS],
  ])('on %s judges the frame interval and keeps full rate', (_, spacings, interval) => {
    const { sched, changes } = judgeSpacings(spacings);
    expect(changes).toEqual([]);
    expect(sched.displayIntervalMs).toBeCloseTo(interval, 6);
    sched.dispose();
  });

  it('takes a lone long hitch of the engine in its stride', () => {
    const r = drive(() => 3, 5000, [1000, 3000]);
    expect(r.rateChanges).toEqual([]);
  });

  it('steps back to full rate once the callbacks are light again, after a calm second or so', () => {
    const r = drive((t) => (t < 3000 ? 14 : 2), 8000);
    expect(r.rateChanges).toEqual([2, 1]);
    const backAt = r.runs[r.divisors.lastIndexOf(2) + 1] ?? Infinity;
    expect(backAt).toBeGreaterThan(3900);
    expect(backAt).toBeLessThan(5500);
    expect(runsPerSecond(r, 6000, 8000)).toBeCloseTo(60, 0);
  });

  it('waits longer each time a step back to full rate soon proves wrong', () => {
    // Light callbacks, but an engine that needs a whole frame of its own.
    const r = drive(() => 2, 40_000, [], 16);
    expect(r.rateChanges.slice(0, 6)).toEqual([2, 1, 2, 1, 2, 1]);
    const fullRateTries = r.changedAt.filter((_, i) => r.rateChanges[i] === 1);
    const waits = fullRateTries.slice(1).map((at, i) => at - (fullRateTries[i] ?? 0));
    // Each wait at the lowered rate is about twice the one before, up to a limit.
    expect(waits.slice(0, 3).map((w) => Math.round(w / 1000))).toEqual([2, 4, 8]);
    expect(Math.max(...waits)).toBeLessThan(8500);
  });

  it('holds a lowered rate while it is hidden and judges afresh after', () => {
    let clock = 0;
    const sched = createFrameScheduler({ window: win, now: () => clock });
    const seen: FrameInfo[] = [];
    sched.add((f) => {
      seen.push(f);
      clock += 14;
      return true;
    });
    let t = 0;
    for (let i = 0; i < 40; i++, t += 2 * VSYNC_MS) {
      clock = t;
      win.runFrame(t);
    }
    expect(sched.divisor).toBe(2);
    win.show('hidden');
    win.show('visible');
    // The gap while hidden is no late frame.
    clock = t + 60_000;
    win.runFrame(t + 60_000);
    expect(seen.at(-1)).toEqual({ timeMs: t + 60_000, intervalMs: 0, divisor: 2 });
    sched.dispose();
  });
});
