// The sound passing through the plug-in: level meters and a spectrum beside
// them, and a strip under the beat grid with the current bar's waveform. The
// page asks for analysis as it loads and draws as one task of the page's
// frame scheduler: one frame per analysis frame while they come, and after
// they stop (the host stopped processing, the view was hidden) every display
// frame while the meters and spectrum fall to rest, STREAM_QUIET_MS later.
// Then nothing is scheduled. A canvas whose picture would not change by a
// pixel is not drawn, and the waveform strip draws only the columns that
// changed.

import {
  ANALYSIS_FLOOR_DB,
  createMeterBallistics,
  createSpectrumSmoother,
  pageFrameScheduler,
  type AnalysisClient,
  type AnalysisFrame,
  type AnalysisSettings,
  type FrameScheduler,
  type MeterBallistics,
  type SpectrumSmoother,
  type TransportBridge,
  type VisibilitySource,
} from '@quillbeat/page-client';
import {
  drawBarWaveform,
  drawMeters,
  drawSpectrum,
  METER_FLOOR_DB,
  METER_TOP_DB,
  SPECTRUM_CEILING_DB,
  SPECTRUM_FLOOR_DB,
  type MeterShown,
} from './analysisDrawing';
import { createBarWaveform } from './barWaveform';

const FULL_FRAMES_PER_SECOND = 30;

/** What our page asks for: every part, at 30 frames a second; few waveform slices, as the strip folds them into columns anyway. */
export const PAGE_ANALYSIS: AnalysisSettings = {
  levels: true,
  spectrum: true,
  waveform: true,
  framesPerSecond: FULL_FRAMES_PER_SECOND,
  waveformSlices: 64,
};

/** No frame for this long means the stream stopped: the meters fall to rest. About four frames at the slowest rate. */
export const STREAM_QUIET_MS = 250;
/** A clip lamp stays lit this long after the last clipped frame. */
export const CLIP_LAMP_MS = 2000;

const METER_HOLD_MS = 1500;
const METER_FALL_DB_PER_SECOND = 24;

export interface AnalysisDisplay {
  /** Canvas redraws so far, for tests. */
  draws(): number;
  /** Whether a frame is requested right now. */
  animating(): boolean;
  /** The line under the spectrum. */
  status(): string;
  dispose(): void;
}

export interface AnalysisDisplayOptions {
  client: AnalysisClient;
  bridge: TransportBridge;
  now?: () => number;
  /** Default: the page's one scheduler. */
  scheduler?: FrameScheduler;
  /** Default: `document`. */
  visibility?: VisibilitySource;
}

const TEMPLATE = `
<div class="meters" title="Peak (dim), RMS (solid) and the held peak per channel, 0 to -60 dBFS">
  <canvas id="meters-canvas"></canvas>
</div>
<div class="spectrum">
  <canvas id="spectrum-canvas"></canvas>
  <span class="note" id="analysis-status"></span>
</div>
`;

interface Surface {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D | null;
  dirty: boolean;
  /** Its size on screen in CSS pixels, as the last resize reported it; null: not known yet. */
  cssSize: { width: number; height: number } | null;
}

function surface(canvas: HTMLCanvasElement): Surface {
  return { canvas, ctx: canvas.getContext('2d'), dirty: true, cssSize: null };
}

/**
 * Matches the canvas's pixels to its size on screen; true when they changed.
 * The size is the one the resize observer last reported, so a frame reads no
 * layout; only before its first report (or without one) is it read from the
 * element.
 */
function fit(s: Surface): boolean {
  const ratio = window.devicePixelRatio || 1;
  const size = s.cssSize ?? { width: s.canvas.clientWidth, height: s.canvas.clientHeight };
  const width = Math.max(1, Math.round(size.width * ratio));
  const height = Math.max(1, Math.round(size.height * ratio));
  if (s.canvas.width === width && s.canvas.height === height) return false;
  s.canvas.width = width;
  s.canvas.height = height;
  return true;
}

/** Where a level lands in whole pixels of a canvas `height` tall: equal rows draw the same picture. */
function pixelRow(db: number, floor: number, top: number, height: number): number {
  return Math.round(Math.min(1, Math.max(0, (db - floor) / (top - floor))) * height);
}

/** Copies `next` into `shown` and says whether any entry differed. */
function changed(shown: number[], next: readonly number[]): boolean {
  let differs = shown.length !== next.length;
  shown.length = next.length;
  for (let i = 0; i < next.length; i++) {
    if (shown[i] !== next[i]) {
      shown[i] = next[i] as number;
      differs = true;
    }
  }
  return differs;
}

/**
 * True when `frame` shows nothing above the views' floors: no meter would
 * leave its bottom row and no spectrum band its floor, and nothing clipped.
 */
export function silentOnScreen(frame: AnalysisFrame): boolean {
  for (const l of frame.levels ?? []) {
    if (l.clipped || l.peakDb > METER_FLOOR_DB || l.rmsDb > METER_FLOOR_DB) return false;
  }
  for (const db of frame.spectrum?.db[0] ?? []) {
    if (db > SPECTRUM_FLOOR_DB) return false;
  }
  return true;
}

function describeRate(hz: number): string {
  return `${(hz / 1000).toFixed(hz % 1000 === 0 ? 0 : 1)} kHz`;
}

/** Adds the meters and spectrum to `root` and the waveform strip under the beat grid, and asks the plug-in for analysis. */
export function mountAnalysisDisplay(root: HTMLElement, options: AnalysisDisplayOptions): AnalysisDisplay {
  const { client, bridge } = options;
  const now = options.now ?? (() => performance.now());
  const scheduler = options.scheduler ?? pageFrameScheduler();

  const section = document.createElement('section');
  section.className = 'analysis';
  section.innerHTML = TEMPLATE;
  root.append(section);
  const strip = document.createElement('canvas');
  strip.id = 'waveform-canvas';
  strip.className = 'bar-waveform';
  strip.title = "This bar's sound";
  root.querySelector('#beat-grid')?.after(strip);

  const meters = surface(section.querySelector('#meters-canvas') as HTMLCanvasElement);
  const spectrum = surface(section.querySelector('#spectrum-canvas') as HTMLCanvasElement);
  const waveform = surface(strip);
  const surfaces = [meters, spectrum, waveform];
  const statusLine = section.querySelector('#analysis-status') as HTMLElement;

  const peakMeters: MeterBallistics[] = [];
  const rmsMeters: MeterBallistics[] = [];
  const clipUntil: number[] = [];
  const smoother: SpectrumSmoother = createSpectrumSmoother({ attackMs: 10, releaseMs: 300 });
  const bar = createBarWaveform();
  const floorRow: number[] = [];
  // What each canvas shows, in its own pixel rows: a frame that would draw
  // the same rows again draws nothing.
  const metersShown: number[] = [];
  const spectrumShown: number[] = [];
  const metersNext: number[] = [];
  const spectrumNext: number[] = [];

  let latest: AnalysisFrame | null = null;
  let latestAt = Number.NEGATIVE_INFINITY;
  let fresh = false;
  let settling = false;
  /** The views last drew silence and came to rest: another silent frame would draw the same. */
  let restingOnSilence = false;
  /** The analysis was stopped because the page is hidden. */
  let stoppedForHidden = false;
  let quietTimer: ReturnType<typeof setTimeout> | undefined;
  let draws = 0;
  let status = '';
  let disposed = false;

  function say(text: string): void {
    status = text;
    if (statusLine.textContent !== text) statusLine.textContent = text;
  }

  function metersFor(channels: number): void {
    while (peakMeters.length < channels) {
      peakMeters.push(createMeterBallistics({ holdMs: METER_HOLD_MS, fallDbPerSecond: METER_FALL_DB_PER_SECOND }));
      rmsMeters.push(createMeterBallistics({ holdMs: 0, fallDbPerSecond: METER_FALL_DB_PER_SECOND }));
      clipUntil.push(Number.NEGATIVE_INFINITY);
    }
  }

  function draw(frameTimeMs: number): boolean {
    const t = Math.max(frameTimeMs, now());
    const quiet = t - latestAt > STREAM_QUIET_MS;
    const frame = latest;
    let moving = false;

    for (const s of surfaces) if (fit(s)) s.dirty = true;

    if (frame !== null && (fresh || settling || meters.dirty || spectrum.dirty)) {
      const shown: MeterShown[] = [];
      const channels = frame.levels?.length ?? 0;
      metersNext.length = 0;
      for (let c = 0; c < channels; c++) {
        const levels = frame.levels?.[c];
        const peak = (peakMeters[c] as MeterBallistics).update(quiet || !levels ? ANALYSIS_FLOOR_DB : levels.peakDb, t);
        const rms = (rmsMeters[c] as MeterBallistics).update(quiet || !levels ? ANALYSIS_FLOOR_DB : levels.rmsDb, t);
        const clipLit = t < (clipUntil[c] as number);
        moving ||= peak.moving || rms.moving || clipLit;
        shown.push({ peakDb: peak.level, rmsDb: rms.level, peakHoldDb: peak.peakHold, clipLit });
        const rows = meters.canvas.height;
        // The colours change at thresholds between rows: the levels themselves go in too, coarsely, through their rows.
        metersNext.push(
          pixelRow(peak.level, METER_FLOOR_DB, METER_TOP_DB, rows),
          pixelRow(rms.level, METER_FLOOR_DB, METER_TOP_DB, rows),
          pixelRow(peak.peakHold, METER_FLOOR_DB, METER_TOP_DB, rows),
          rms.level > -6 ? 1 : 0,
          peak.peakHold >= 0 ? 2 : peak.peakHold > -6 ? 1 : 0,
          clipLit ? 1 : 0,
        );
      }
      if (changed(metersShown, metersNext) || meters.dirty) {
        if (meters.ctx !== null) drawMeters(meters.ctx, meters.canvas.width, meters.canvas.height, shown);
        meters.dirty = false;
        draws++;
      }

      const row = frame.spectrum?.db[0];
      if (row !== undefined) {
        if (floorRow.length !== row.length) floorRow.splice(0, floorRow.length, ...row.map(() => ANALYSIS_FLOOR_DB));
        const smoothed = smoother.update(quiet ? floorRow : row, t);
        moving ||= smoothed.moving;
        spectrumNext.length = 0;
        for (const db of smoothed.bands) spectrumNext.push(pixelRow(db, SPECTRUM_FLOOR_DB, SPECTRUM_CEILING_DB, spectrum.canvas.height));
        if (changed(spectrumShown, spectrumNext) || spectrum.dirty) {
          if (spectrum.ctx !== null) drawSpectrum(spectrum.ctx, spectrum.canvas.width, spectrum.canvas.height, frame, smoothed.bands, window.devicePixelRatio || 1);
          spectrum.dirty = false;
          draws++;
        }
      }
    }
    // Before the first frame, or without a part: the empty views.
    if (meters.dirty && meters.ctx !== null) {
      drawMeters(meters.ctx, meters.canvas.width, meters.canvas.height, []);
      metersShown.length = 0;
      meters.dirty = false;
      draws++;
    }
    if (spectrum.dirty && spectrum.ctx !== null) {
      drawSpectrum(spectrum.ctx, spectrum.canvas.width, spectrum.canvas.height, null, [], window.devicePixelRatio || 1);
      spectrumShown.length = 0;
      spectrum.dirty = false;
      draws++;
    }
    const damage = bar.takeDamage();
    if ((waveform.dirty || damage !== null) && waveform.ctx !== null) {
      const columns = waveform.dirty ? null : damage;
      drawBarWaveform(waveform.ctx, waveform.canvas.width, waveform.canvas.height, bar.min, bar.max, columns ?? undefined);
      waveform.dirty = false;
      draws++;
    }

    fresh = false;
    settling = moving;
    restingOnSilence = !moving && (frame === null || silentOnScreen(frame));
    // While frames flow, each brings its own redraw: drawing between them too
    // would double the cost for a fall nobody can tell from the next frame's.
    return moving && quiet;
  }

  const task = scheduler.add((frame) => draw(frame.timeMs));

  // The stream's end brings no event: one timer, armed while frames come and
  // put off to the newest frame's quiet time when it fires, notices it, so
  // the meters can fall.
  function watchForQuiet(): void {
    if (quietTimer !== undefined || disposed) return;
    const wait = Math.max(0, latestAt + STREAM_QUIET_MS + 1 - now());
    quietTimer = setTimeout(() => {
      quietTimer = undefined;
      if (now() - latestAt > STREAM_QUIET_MS) {
        settling = true;
        task.wake();
      } else {
        watchForQuiet();
      }
    }, wait);
  }

  function onFrame(frame: AnalysisFrame, arrivedAtMs: number): void {
    latest = frame;
    latestAt = arrivedAtMs;
    fresh = true;
    metersFor(frame.levels?.length ?? 0);
    frame.levels?.forEach((l, c) => {
      if (l.clipped) clipUntil[c] = arrivedAtMs + CLIP_LAMP_MS;
    });
    const waveformChanged = bar.add(frame, bridge.state().playhead);
    const dropped = frame.droppedSamples > 0 ? ` \u00b7 ${frame.droppedSamples} samples dropped` : '';
    say(`${describeRate(frame.sampleRate)} \u00b7 ${frame.channels === 2 ? 'stereo' : 'mono'}${dropped}`);
    watchForQuiet();
    // A silent frame on views already resting on silence would draw nothing:
    // no frame is asked for. (At a standing play head the plug-in sends such
    // silence once and then nothing until sound comes.)
    if (restingOnSilence && !waveformChanged && silentOnScreen(frame)) return;
    task.wake();
  }

  const unsubscribe = client.subscribe(onFrame);
  const resizes =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver((entries) => {
          for (const entry of entries) {
            const s = surfaces.find((x) => x.canvas === entry.target);
            if (s !== undefined) s.cssSize = { width: entry.contentRect.width, height: entry.contentRect.height };
          }
          task.wake();
        });
  for (const s of surfaces) resizes?.observe(s.canvas);

  function startAnalysis(): void {
    client.setAnalysis(PAGE_ANALYSIS).then(
      () => {
        if (latest === null) say('Waiting for sound');
      },
      (e: unknown) => {
        if (!('__JUCE__' in window)) say('No sound outside the plug-in');
        else say(`No sound: ${e instanceof Error ? e.message : String(e)}`);
      },
    );
  }

  // Nobody sees the sound of a hidden page: the plug-in stops analysing and
  // sending it until the page shows again. A page that loads hidden still
  // asks at once, as not every engine reports the state of a window that is
  // only being opened.
  const visibility = options.visibility ?? (typeof document === 'undefined' ? undefined : document);
  function onVisibility(): void {
    const hidden = visibility?.visibilityState === 'hidden';
    if (disposed || hidden === stoppedForHidden) return;
    stoppedForHidden = hidden;
    if (hidden) client.setAnalysis(null).catch(() => undefined);
    else startAnalysis();
  }
  visibility?.addEventListener('visibilitychange', onVisibility);

  say('Asking the plug-in for the sound\u2026');
  startAnalysis();

  return {
    draws: () => draws,
    animating: () => task.awake,
    status: () => status,
    dispose() {
      disposed = true;
      visibility?.removeEventListener('visibilitychange', onVisibility);
      unsubscribe();
      resizes?.disconnect();
      clearTimeout(quietTimer);
      task.remove();
    },
  };
}
