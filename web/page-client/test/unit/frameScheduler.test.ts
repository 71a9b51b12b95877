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
