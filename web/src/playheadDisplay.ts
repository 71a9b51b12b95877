// Drives the view's play head from the client's smooth play head: on the
// page's one frame scheduler while the host plays and "smooth" is on,
// otherwise at reading rate through the view's own updates. No frame is
// requested while stopped, hidden or with smooth off, so a page left open
// costs nothing between readings.

import {
  createSmoothPlayhead,
  pageFrameScheduler,
  pageTransportBridge,
  type FrameScheduler,
  type BridgeState,
  type MusicalSource,
  type PlayheadPrediction,
  type SmoothPlayheadOptions,
  type TransportBridge,
} from '@quillbeat/page-client';
import { describePrediction, type TransportView } from './view';

/** What scripts (and the benchmarks) read from the page's play head. */
export interface PlayheadSample {
  pageTimeMs: number;
  positionSecs: number | null;
  ppqPosition: number | null;
  playing: boolean;
  bar: number | null;
  beat: number | null;
  tick: number | null;
  source: MusicalSource | null;
  held: boolean;
}

export interface PlayheadDisplay {
  /** The predicted play head at `pageTimeMs` (default: now, on performance.now()'s clock). */
  predict(pageTimeMs?: number): PlayheadSample;
  /** Turns the frame-rate display on or off (the page's switch follows). */
  setSmooth(on: boolean): void;
  smooth(): boolean;
  /** Whether frames are being requested right now. */
  animating(): boolean;
  dispose(): void;
}

export interface PlayheadDisplayOptions extends Pick<SmoothPlayheadOptions, 'now' | 'visibility'> {
  /** Default: the page's bridge. */
  bridge?: TransportBridge;
  /** Default: the page's one scheduler. */
  scheduler?: FrameScheduler;
}

/**
 * While the play head moves at the display's rate, its digits change at most
 * this often: as often as readings come. Faster is unreadable, and new digits
 * cost the engine far more than the cursor's move: in WebKitGTK without a
 * GPU, large digits changing ten times a second measured about 5 points of a
 * core more than four times a second.
 */
export const DIGITS_REFRESH_MS = 250;

function sample(p: PlayheadPrediction): PlayheadSample {
  return {
    pageTimeMs: p.pageTimeMs,
    positionSecs: p.positionSecs,
    ppqPosition: p.ppqPosition,
    playing: p.playing,
    bar: p.bar,
    beat: p.beat,
    tick: p.tick,
    source: p.musical?.source ?? null,
    held: p.held,
  };
}

export function createPlayheadDisplay(view: TransportView, options: PlayheadDisplayOptions = {}): PlayheadDisplay {
  const { bridge = pageTransportBridge(), scheduler = pageFrameScheduler(), ...frameOptions } = options;
  let latest: BridgeState | null = null;
  let digitsShownAt = Number.NEGATIVE_INFINITY;
  let moving = false;
  let rateShown: number | null = null;

  // A starved engine makes the scheduler run on fewer frames: while the play
  // head moves, the page says so quietly with the rate the scheduler settled
  // on. That changes only when the scheduler steps, never with the jitter of
  // single frames: each new text costs the engine a layout of the page.
  function showRate(): void {
    const fps = moving && scheduler.divisor > 1 ? Math.round(1000 / (scheduler.divisor * scheduler.displayIntervalMs)) : null;
    if (fps === rateShown) return;
    rateShown = fps;
    view.showFrameRate(fps);
  }
  const stopRateWatch = scheduler.onRateChange(showRate);

  // The view shows readings as they are whenever the play head is not moving.
  function rest(): void {
    moving = false;
    showRate();
    view.showPlayhead(null);
    if (latest !== null) view.update(latest);
  }

  const playhead = createSmoothPlayhead({
    ...frameOptions,
    bridge,
    scheduler,
    paused: !view.smoothSwitch.checked,
    onFrame(frame) {
      const t = frame.pageTimeMs;
      if (!frame.moving) {
        rest();
        return;
      }
      moving = true;
      showRate();
      const digitsDue = t - digitsShownAt >= DIGITS_REFRESH_MS || t < digitsShownAt;
      if (digitsDue) digitsShownAt = t;
      view.showPlayhead(describePrediction(frame.reading, frame), digitsDue);
    },
  });
  // Subscribed after the play head, which so has each reading first. A
  // hidden page is not drawn, so its readings wait: the newest is shown as it
  // comes back into view.
  const visibility = frameOptions.visibility ?? (typeof document === 'undefined' ? undefined : document);
  const hidden = (): boolean => visibility?.visibilityState === 'hidden';
  const unsubscribe = bridge.subscribe((state) => {
    latest = state;
    if (!hidden()) view.update(state);
  });
  const onVisibility = (): void => {
    if (!hidden() && latest !== null) view.update(latest);
  };
  visibility?.addEventListener('visibilitychange', onVisibility);

  view.smoothSwitch.addEventListener('change', () => api.setSmooth(view.smoothSwitch.checked));

  const api: PlayheadDisplay = {
    predict: (pageTimeMs) => sample(playhead.predict(pageTimeMs)),
    setSmooth(on) {
      view.smoothSwitch.checked = on;
      if (on === !playhead.paused()) return;
      if (on) {
        playhead.resume();
      } else {
        playhead.pause();
        rest();
      }
    },
    smooth: () => !playhead.paused(),
    animating: () => playhead.running(),
    dispose() {
      unsubscribe();
      visibility?.removeEventListener('visibilitychange', onVisibility);
      stopRateWatch();
      playhead.dispose();
    },
  };
  return api;
}
