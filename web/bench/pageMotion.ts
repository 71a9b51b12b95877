// What our page costs a browser engine while the play head moves, while the
// host is stopped and while the page is hidden, next to a static page and the
// cheapest moving page (one element slid every frame by a transform).
//
// Loads the built page in headless Chromium (software drawing, as WebKitGTK
// without a GPU) with the fake plug-in playing a steady 120 bpm, and for
// each case reads the CPU time of every Chromium process over MEASURE_MS from
// /proc, the page's main-thread time (Chromium's TaskDuration) and its
// layouts and style recalculations a second (counts, which a busy machine
// does not blur the way it blurs times). It
// prints % of one core and the ratio to the floor page; nothing passes or
// fails on them. The real engine's rows are scripts/bench.sh's; these are a
// guide for changes to the page.
//
//   npm run build && npx vitest run --config vitest.bench.config.ts bench/pageMotion.ts
//   (QUILLBEAT_PAGE_DIST=/path/to/dist measures another build, for a before and after)

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { it } from 'vitest';
import { analysisFrame } from '../page-client/test/analysisFrames';
import { fakeJuceInitScript, type FakeJuceOptions } from '../page-client/test/fakeJuce';
import type { TimelineScript } from '../page-client/test/hostTimeline';
import { launchChromium } from '../test/browser/chromium';
import { serveFolder } from '../test/browser/staticServer';

const distDir = process.env.QUILLBEAT_PAGE_DIST ?? resolve(dirname(fileURLToPath(import.meta.url)), '../dist');
const MEASURE_MS = 10_000;
const SETTLE_MS = 1500;
const TICKS_PER_SECOND = 100; // USER_HZ on Linux

const STEADY_120: TimelineScript = { tempoMap: [{ ppq: 0, bpm: 120 }], timeSigNum: 4, timeSigDen: 4, startPpq: 0, playing: true, loop: null };

// Lets a case hide the page as a minimised window would; headless Chromium never does.
const HIDE = `(() => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
})();`;

const STATIC_PAGE = `<!doctype html><body style="margin:0;background:#0f0f1a;color:#ebebf7;font:16px system-ui">
<main style="padding:20px">Quillbeat</main></body>`;

const FLOOR_PAGE = `<!doctype html><body style="margin:0;background:#0f0f1a">
<div id="m" style="width:3px;height:40px;background:#3ddc97;will-change:transform"></div>
<script>
const m = document.getElementById('m');
const frame = (t) => { m.style.transform = 'translate3d(' + ((t / 20) % 500).toFixed(1) + 'px, 0, 0)'; requestAnimationFrame(frame); };
requestAnimationFrame(frame);
</script></body>`;

/** This process's descendants: the browser and its helpers. */
function descendants(root: number): number[] {
  const parents = new Map<number, number>();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone between the listing and the read.
    }
  }
  const found: number[] = [];
  const walk = (pid: number): void => {
    for (const [child, parent] of parents) {
      if (parent === pid) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return found;
}

/** User and system CPU ticks of `pids`, those still running. */
function cpuTicks(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // Exited.
    }
  }
  return ticks;
}

interface Case {
  name: string;
  /** The fake plug-in, or null for a page of its own (`html`). */
  fake: FakeJuceOptions | null;
  html?: string;
  smooth?: boolean;
  hidden?: boolean;
  sound?: boolean;
}

const CASES: Case[] = [
  { name: 'static page', fake: null, html: STATIC_PAGE },
  { name: 'floor page (one transform a frame)', fake: null, html: FLOOR_PAGE },
  { name: 'our page, playing, smooth on', fake: { timeline: { script: STEADY_120 }, analysis: true } },
  { name: 'our page, playing, smooth off', fake: { timeline: { script: STEADY_120 }, analysis: true }, smooth: false },
  { name: 'our page, playing, smooth on, sound', fake: { timeline: { script: STEADY_120 }, analysis: true }, sound: true },
  { name: 'our page, stopped', fake: { timeline: { script: { ...STEADY_120, playing: false } }, analysis: true } },
  { name: 'our page, hidden, playing, sound', fake: { timeline: { script: STEADY_120 }, analysis: true }, hidden: true, sound: true },
];

/** Analysis frames at 30 a second with levels and bands that change every frame, as music does. */
function streamSound(page: Page): Promise<void> {
  return page.evaluate((frame) => {
    let k = 0;
    setInterval(() => {
      k++;
      const wobble = Math.sin(k / 5) * 12;
      const levels = (frame.levels as { peakDb: number; rmsDb: number }[]).map((l) => ({ ...l, peakDb: l.peakDb + wobble, rmsDb: l.rmsDb + wobble }));
      const spectrum = frame.spectrum as { db: number[][] };
      window.__fakeHost?.emitAnalysis({
        ...frame,
        blockCount: 1000 + k * 4,
        ppqPosition: null,
        positionSamples: null,
        captureTimeMs: null,
        levels,
        spectrum: { ...spectrum, db: spectrum.db.map((row) => row.map((v, i) => v + Math.sin(k / 3 + i) * 10)) },
      });
    }, 1000 / 30);
  }, analysisFrame({ slices: 64, peakDb: [-12, -14] }));
}

it('prints what moving costs the page', { timeout: 300_000 }, async () => {
  const server = await serveFolder(distDir);
  const browser = await launchChromium();
  const rows: { name: string; core: number; mainMs: number; layouts: number; styles: number }[] = [];
  try {
    for (const c of CASES) {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width: 900, height: 640 });
      if (c.hidden) await page.addInitScript({ content: HIDE });
      if (c.fake !== null) {
        await page.addInitScript({ content: fakeJuceInitScript(c.fake) });
        await page.goto(`${server.origin}/`);
      } else {
        await page.setContent(c.html ?? '');
      }
      if (c.smooth === false) await page.evaluate(() => window.quillbeatPlayhead?.setSmooth(false));
      if (c.sound) await streamSound(page);
      const session = await browser.context.newCDPSession(page);
      await session.send('Performance.enable');
      await page.waitForTimeout(SETTLE_MS);

      const metrics = async (): Promise<Map<string, number>> => {
        const { metrics: all } = (await session.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
        return new Map(all.map((m) => [m.name, m.value]));
      };
      const pids = descendants(process.pid);
      const [ticks0, m0, t0] = [cpuTicks(pids), await metrics(), performance.now()];
      await page.waitForTimeout(MEASURE_MS);
      const [ticks1, m1, t1] = [cpuTicks(pids), await metrics(), performance.now()];
      const seconds = (t1 - t0) / 1000;
      const perSecond = (name: string): number => ((m1.get(name) ?? Number.NaN) - (m0.get(name) ?? Number.NaN)) / seconds;
      rows.push({
        name: c.name,
        core: ((ticks1 - ticks0) / TICKS_PER_SECOND / seconds) * 100,
        mainMs: perSecond('TaskDuration') * 1000,
        layouts: perSecond('LayoutCount'),
        styles: perSecond('RecalcStyleCount'),
      });
      await session.detach();
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }

  const floor = rows[1]?.core ?? Number.NaN;
  const lines = rows.map(
    (r) =>
      `  ${r.name.padEnd(40)} ${r.core.toFixed(1).padStart(6)} % of a core  ${(r.core / floor).toFixed(2).padStart(5)}x floor  ` +
      `${r.mainMs.toFixed(1).padStart(6)} ms/s main thread  ${r.layouts.toFixed(1).padStart(5)} layouts/s  ${r.styles.toFixed(1).padStart(5)} style recalcs/s`,
  );
  console.log([`Page motion in headless Chromium (${distDir}), ${MEASURE_MS / 1000} s per case:`, ...lines].join('\n'));
});
