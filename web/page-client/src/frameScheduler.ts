// One requestAnimationFrame chain for everything a page animates. Each view
// registers a task; the scheduler keeps exactly one frame requested while any
// task is awake and the page is visible, and none otherwise, so a page whose
// views all rest costs the engine nothing, and five animated views cost one
// frame callback instead of five. When the engine cannot keep the frames, the
// scheduler lowers its own rate (see frameRateJudge.ts) and says so through
// `divisor` and onRateChange, so a page can show it quietly.

import { createFrameRateJudge } from './frameRateJudge.js';

export interface FrameInfo {
  /** The animation frame's timestamp (requestAnimationFrame's argument), page clock. */
  timeMs: number;
  /** Since the previous frame that ran callbacks (0 on the first). */
  intervalMs: number;
  /** 1 at full display rate; 2, 3 or 4 while the engine is starved and the scheduler runs callbacks on every Nth frame only. */
  divisor: number;
}

/** Called once per frame while awake. Return true to be called on the next frame too; anything else puts the task to sleep until wake(). */
export type FrameCallback = (frame: FrameInfo) => boolean | void;

export interface FrameTask {
  /** Ask for the next frame (cheap, idempotent). */
  wake(): void;
  sleep(): void;
  remove(): void;
  readonly awake: boolean;
}

export interface FrameScheduler {
  /** Awake defaults to true. */
  add(callback: FrameCallback, options?: { awake?: boolean }): FrameTask;
  /** Current divisor (see FrameInfo.divisor). */
  readonly divisor: number;
  /** The display's frame interval as the scheduler judges it (at most a 60 Hz frame's); the rate it runs at is 1000 / (divisor × this). */
  readonly displayIntervalMs: number;
  onRateChange(listener: (divisor: number) => void): () => void;
  dispose(): void;
}

export type FrameWindow = Pick<
  Window,
  'requestAnimationFrame' | 'cancelAnimationFrame' | 'document' | 'addEventListener' | 'removeEventListener'
>;

export interface FrameSchedulerOptions {
  /** Default: the page's window. */
  window?: FrameWindow;
  /** The clock that times the callbacks; default performance.now(). */
  now?: () => number;
}

interface TaskState {
  callback: FrameCallback;
  awake: boolean;
  removed: boolean;
}

function reportCallbackError(error: unknown): void {
  const report = (globalThis as { reportError?: (e: unknown) => void }).reportError;
  if (typeof report === 'function') report(error);
  else console.error(error);
}

export function createFrameScheduler(options: FrameSchedulerOptions = {}): FrameScheduler {
  const given = options.window ?? (typeof window === 'undefined' ? undefined : window);
  if (given === undefined) throw new Error('createFrameScheduler: no window to take animation frames from');
  const win: FrameWindow = given;
  const doc = win.document as Document | undefined;
  const now = options.now ?? (() => performance.now());
  const judge = createFrameRateJudge();

  const tasks = new Set<TaskState>();
  const rateListeners = new Set<(divisor: number) => void>();
  let handle: number | null = null;
  let lastRunMs: number | null = null;
  let disposed = false;
  let inFrame = false;

  const hidden = (): boolean => doc?.visibilityState === 'hidden';

  function anyAwake(): boolean {
    for (const task of tasks) if (task.awake) return true;
    return false;
  }

  /** Keeps one frame requested exactly while one is wanted. */
  function reconcile(): void {
    const wanted = !disposed && !hidden() && anyAwake();
    if (wanted && handle === null) {
      handle = win.requestAnimationFrame(onFrame);
    } else if (!wanted) {
      if (handle !== null) win.cancelAnimationFrame(handle);
      handle = null;
      // The chain broke: the next frame's spacing says nothing of the engine.
      if (!inFrame) {
        lastRunMs = null;
        judge.chainBroke();
      }
    }
  }

  function onFrame(timeMs: number): void {
    handle = null;
    if (!judge.shouldRun(timeMs)) {
      reconcile();
      return;
    }
    // Tasks woken by a callback in this frame run on the next one.
    const due = [...tasks].filter((t) => t.awake);
    const frame: FrameInfo = { timeMs, intervalMs: lastRunMs === null ? 0 : timeMs - lastRunMs, divisor: judge.divisor };
    lastRunMs = timeMs;
    inFrame = true;
    const startedMs = now();
    for (const task of due) {
      // An earlier callback may have put it to sleep or removed it.
      if (!task.awake || task.removed) continue;
      task.awake = false;
      try {
        if (task.callback(frame) === true) task.awake = true;
      } catch (error) {
        task.awake = false;
        reportCallbackError(error);
      }
      if (task.removed) task.awake = false;
    }
    inFrame = false;
    if (judge.ran(timeMs, now() - startedMs)) {
      for (const listener of [...rateListeners]) {
        try {
          listener(judge.divisor);
        } catch (error) {
          reportCallbackError(error);
        }
      }
    }
    reconcile();
  }

  function onVisibility(): void {
    reconcile();
  }
  doc?.addEventListener('visibilitychange', onVisibility);

  return {
    add(callback, addOptions = {}) {
      const state: TaskState = { callback, awake: addOptions.awake ?? true, removed: false };
      if (!disposed) tasks.add(state);
      else state.removed = true;
      reconcile();
      return {
        wake() {
          if (state.removed || state.awake) return;
          state.awake = true;
          reconcile();
        },
        sleep() {
          if (!state.awake) return;
          state.awake = false;
          reconcile();
        },
        remove() {
          state.removed = true;
          state.awake = false;
          tasks.delete(state);
          reconcile();
        },
        get awake() {
          return state.awake;
        },
      };
    },
    get divisor() {
      return judge.divisor;
    },
    get displayIntervalMs() {
      return judge.displayIntervalMs;
    },
    onRateChange(listener) {
      rateListeners.add(listener);
      return () => rateListeners.delete(listener);
    },
    dispose() {
      disposed = true;
      for (const task of tasks) {
        task.removed = true;
        task.awake = false;
      }
      tasks.clear();
      rateListeners.clear();
      reconcile();
      doc?.removeEventListener('visibilitychange', onVisibility);
    },
  };
}

let pageScheduler: FrameScheduler | null = null;

/** The one scheduler of the page (created on first use). */
export function pageFrameScheduler(): FrameScheduler {
  pageScheduler ??= createFrameScheduler();
  return pageScheduler;
}
