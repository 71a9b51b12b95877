// A window whose animation frames run when a test says so, at the time it
// gives, with a visibility state it can flip: what a frame scheduler needs of
// a browser, without one.

import type { FrameWindow } from '../src/frameScheduler';

export interface FakeFrameWindow extends FrameWindow {
  /** Frames requested so far, cancelled ones included. */
  readonly requested: number;
  /** Frames requested and neither run nor cancelled. */
  readonly outstanding: number;
  /** Runs the outstanding frame callbacks at page time `timeMs`, as the browser would. */
  runFrame(timeMs: number): void;
  show(state: DocumentVisibilityState): void;
}

export function createFakeFrameWindow(): FakeFrameWindow {
  const pending = new Map<number, FrameRequestCallback>();
  const visibilityListeners = new Set<() => void>();
  let requested = 0;
  const doc = {
    visibilityState: 'visible' as DocumentVisibilityState,
    addEventListener: (type: string, fn: () => void) => {
      if (type === 'visibilitychange') visibilityListeners.add(fn);
    },
    removeEventListener: (type: string, fn: () => void) => {
      if (type === 'visibilitychange') visibilityListeners.delete(fn);
    },
  };
  return {
    requestAnimationFrame(fn) {
      requested++;
      pending.set(requested, fn);
      return requested;
    },
    cancelAnimationFrame(handle) {
      pending.delete(handle);
    },
    document: doc as unknown as Document,
    addEventListener: () => {},
    removeEventListener: () => {},
    get requested() {
      return requested;
    },
    get outstanding() {
      return pending.size;
    },
    runFrame(timeMs) {
      const due = [...pending.values()];
      pending.clear();
      for (const fn of due) fn(timeMs);
    },
    show(state) {
      doc.visibilityState = state;
      for (const fn of visibilityListeners) fn();
    },
  };
}
