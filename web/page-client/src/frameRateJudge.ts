// Whether the engine keeps the frames a scheduler asks of it, and the rate it
// can keep if not. Queueing work the engine cannot draw only makes every frame
// later; running the callbacks on every 2nd, 3rd or 4th display frame instead
// leaves the engine time to present them on schedule.
//
// The display's frame interval is at most a 60 Hz frame, and shorter once
// frames of one unbroken chain keep coming faster: a page starved from its
// first frame never shows the display's own spacing, and an engine that
// delivers one frame late and the next early (WebKitGTK does, now and then)
// shows a short spacing that is no display rate. Taken for the display's, it
// would make every frame after it look late. A run of callbacks is late when it comes more than half
// a display frame after its turn (the engine dropped frames) or when the
// callbacks alone took most of the time their rate gives them. Three late runs
// in the last eight step the rate down. Stepping back up needs a calm stretch:
// a second of runs on time whose callbacks would fit in half of what the
// faster rate gives them. The stretch doubles each time a step up soon proves
// wrong, so a page on the edge does not flicker between rates.

export const MAX_DIVISOR = 4;

const RECENT_RUNS = 8;
const LATE_RUNS_TO_SLOW = 3;
const CALM_MS = 1000;
const MAX_CALM_MS = 8000;
/** Spacings shorter than this are two frames delivered together, not a display rate. */
const SHORTEST_PLAUSIBLE_INTERVAL_MS = 3;
const LONGEST_DISPLAY_INTERVAL_MS = 1000 / 60;
/** A faster display shows itself in this many spacings in a row, each clearly shorter than the interval assumed. */
const FASTER_DISPLAY_SPACINGS = 4;
const CLEARLY_SHORTER = 0.9;

export interface FrameRateJudge {
  readonly divisor: number;
  /** The display's frame interval as judged so far (at most a 60 Hz frame). */
  readonly displayIntervalMs: number;
  /** Called for every frame of an unbroken chain: whether it runs the callbacks at the current rate. */
  shouldRun(timeMs: number): boolean;
  /** After a frame's callbacks ran, with the time they took. True when the divisor changed. */
  ran(timeMs: number, workMs: number): boolean;
  /** No frame was requested for a while (every task asleep, the page hidden): the next spacing says nothing. */
  chainBroke(): void;
}

export function createFrameRateJudge(): FrameRateJudge {
  let divisor = 1;
  let displayIntervalMs = LONGEST_DISPLAY_INTERVAL_MS;
  let previousFrameMs: number | null = null;
  let previousRunMs: number | null = null;
  /** The latest spacings in a row clearly shorter than displayIntervalMs. */
  let shortSpacings: number[] = [];
  let recentLate: boolean[] = [];
  let calmMs = 0;
  let calmNeededMs = CALM_MS;
  let lastChange: { kind: 'faster' | 'slower'; atJudgedMs: number } | null = null;
  let judgedTotalMs = 0;

  function change(to: number): void {
    const kind = to > divisor ? 'slower' : 'faster';
    if (kind === 'slower' && lastChange?.kind === 'faster' && judgedTotalMs - lastChange.atJudgedMs < 2 * calmNeededMs) {
      calmNeededMs = Math.min(2 * calmNeededMs, MAX_CALM_MS);
    }
    lastChange = { kind, atJudgedMs: judgedTotalMs };
    divisor = to;
    recentLate = [];
    calmMs = 0;
  }

  function noteSpacing(spacing: number): void {
    if (spacing < SHORTEST_PLAUSIBLE_INTERVAL_MS || spacing >= CLEARLY_SHORTER * displayIntervalMs) {
      shortSpacings = [];
      return;
    }
    shortSpacings.push(spacing);
    if (shortSpacings.length < FASTER_DISPLAY_SPACINGS) return;
    // The longest of the run: an early frame among them says nothing of the display.
    displayIntervalMs = Math.max(...shortSpacings);
    shortSpacings = [];
  }

  return {
    get divisor() {
      return divisor;
    },
    get displayIntervalMs() {
      return displayIntervalMs;
    },
    shouldRun(timeMs) {
      if (previousFrameMs !== null) noteSpacing(timeMs - previousFrameMs);
      previousFrameMs = timeMs;
      if (divisor === 1 || previousRunMs === null) return true;
      return timeMs - previousRunMs >= (divisor - 0.5) * displayIntervalMs;
    },
    ran(timeMs, tookMs) {
      const interval = previousRunMs === null ? null : timeMs - previousRunMs;
      previousRunMs = timeMs;
      const budget = divisor * displayIntervalMs;
      const late = (interval !== null && interval > budget + 0.5 * displayIntervalMs) || tookMs > 0.8 * budget;

      recentLate.push(late);
      if (recentLate.length > RECENT_RUNS) recentLate.shift();
      if (interval !== null) judgedTotalMs += interval;

      if (divisor < MAX_DIVISOR && recentLate.filter(Boolean).length >= LATE_RUNS_TO_SLOW) {
        change(divisor + 1);
        return true;
      }
      if (divisor === 1) return false;
      const fitsFaster = tookMs < 0.5 * (divisor - 1) * displayIntervalMs;
      calmMs = late || !fitsFaster ? 0 : calmMs + (interval ?? 0);
      if (calmMs >= calmNeededMs) {
        change(divisor - 1);
        return true;
      }
      return false;
    },
    chainBroke() {
      previousFrameMs = null;
      shortSpacings = [];
      previousRunMs = null;
    },
  };
}
