// The client's frame scheduler in Chromium, as a page uses it: a page that
// loads the built client and counts every animation frame it requests.
import { cp, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { createFrameScheduler } from '@quillbeat/page-client';
import { launchChromium, type LaunchedChromium } from './chromium';
import { serveFolder, type StaticServer } from './staticServer';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const clientDist = join(webDir, 'page-client', 'dist');

const PROBE_PAGE = `<!doctype html>
<html lang="en">
<head><meta charset="utf-8" /><link rel="icon" href="data:," /></head>
<body>
<script type="module">
  const frame = window.requestAnimationFrame.bind(window);
  window.__requests = 0;
  // Every frame the page requests, the scheduler's included.
  window.requestAnimationFrame = (callback) => {
    window.__requests++;
    return frame(callback);
  };
  const client = await import('./client/index.js');
  window.__client = client;
</script>
</body>
</html>
`;

declare global {
  interface Window {
    __requests: number;
    __client?: { createFrameScheduler: typeof createFrameScheduler };
  }
}

let scratch = '';
let server: StaticServer | undefined;
let browser: LaunchedChromium | undefined;

beforeAll(async () => {
  if (!existsSync(join(clientDist, 'index.js'))) throw new Error('the client is not built: run `npm run build` first');
  scratch = await mkdtemp(join(tmpdir(), 'quillbeat-frames-'));
  await cp(clientDist, join(scratch, 'client'), { recursive: true });
  await writeFile(join(scratch, 'index.html'), PROBE_PAGE);
  server = await serveFolder(scratch);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (scratch !== '') await rm(scratch, { recursive: true, force: true });
});

async function open(): Promise<{ page: Page; errors: string[] }> {
  const page = await browser!.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text());
  });
  await page.goto(`${server!.origin}/`);
  // Polled on a timer: polling by animation frame would add requests to the count.
  await page.waitForFunction(() => window.__client !== undefined, undefined, { polling: 50 });
  return { page, errors };
}

/** Tells the page it is hidden or shown, the way the browser would (headless Chromium never hides a page itself). */
function setHidden(page: Page, hidden: boolean): Promise<void> {
  return page.evaluate((h) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

const requests = (page: Page) => page.evaluate(() => window.__requests);

describe('the frame scheduler in Chromium', () => {
  it('requests no frame while no task is awake or the page is hidden', async () => {
    const { page, errors } = await open();
    await page.evaluate(() => {
      const scheduler = window.__client!.createFrameScheduler();
      const w = window as unknown as Record<string, unknown>;
      // Five views at rest, and one that animates for three frames when woken.
      for (let i = 0; i < 5; i++) scheduler.add(() => true, { awake: false });
      let left = 0;
      const burst = scheduler.add(() => --left > 0, { awake: false });
      w.burst = () => {
        left = 3;
        burst.wake();
      };
      w.views = () => scheduler.add(() => true);
    });
    await page.waitForTimeout(500);
    expect(await requests(page)).toBe(0);

    await page.evaluate(() => (window as unknown as { burst(): void }).burst());
    await page.waitForTimeout(500);
    // Three frames ran, the third put it to sleep, and nothing was asked for after.
    expect(await requests(page)).toBe(3);

    await page.evaluate(() => (window as unknown as { views(): void }).views());
    await page.waitForTimeout(200);
    await setHidden(page, true);
    const atHide = await requests(page);
    await page.waitForTimeout(700);
    expect(await requests(page)).toBe(atHide);

    await setHidden(page, false);
    await page.waitForTimeout(300);
    expect(await requests(page)).toBeGreaterThan(atHide + 5);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('asks for one frame per frame however many views animate, and runs each once in it', async () => {
    const { page, errors } = await open();
    const seen = await page.evaluate(
      () =>
        new Promise<{ requests: number; frames: number[][] }>((done) => {
          const scheduler = window.__client!.createFrameScheduler();
          const frames: number[][] = [[], [], [], [], []];
          const startRequests = window.__requests;
          const start = performance.now();
          for (const times of frames) {
            scheduler.add((f) => {
              times.push(f.timeMs);
              if (performance.now() - start < 1000) return true;
              done({ requests: window.__requests - startRequests, frames });
              return false;
            });
          }
        }),
    );
    const [first, ...others] = seen.frames;
    expect(first!.length).toBeGreaterThan(30);
    // Each frame time once per view, and the same frames for all five views.
    expect(new Set(first).size).toBe(first!.length);
    for (const times of others) expect(times).toEqual(first!.slice(0, times.length));
    // One request per frame (and at most the one outstanding when counted).
    expect(seen.requests - first!.length).toBeGreaterThanOrEqual(-1);
    expect(seen.requests - first!.length).toBeLessThanOrEqual(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('lowers its rate when its callbacks starve the frames, and says so', async () => {
    const { page, errors } = await open();
    const result = await page.evaluate(
      () =>
        new Promise<{ displayMs: number; changes: number[]; divisors: number[]; runs: number }>((done) => {
          const scheduler = window.__client!.createFrameScheduler();
          const changes: number[] = [];
          scheduler.onRateChange((d) => changes.push(d));
          // Half a second at rest to learn the display's frame interval.
          const gaps: number[] = [];
          let last: number | null = null;
          const learn = scheduler.add((f) => {
            if (last !== null) gaps.push(f.timeMs - last);
            last = f.timeMs;
            return gaps.length < 30;
          });
          void learn;
          setTimeout(() => {
            gaps.sort((a, b) => a - b);
            const displayMs = gaps[Math.floor(gaps.length / 2)] ?? 16.7;
            const divisors: number[] = [];
            let runs = 0;
            const start = performance.now();
            // A view that busy-waits most of each frame.
            scheduler.add((f) => {
              divisors.push(f.divisor);
              runs++;
              const until = performance.now() + 0.9 * displayMs;
              while (performance.now() < until) {
                // spinning, as a view too heavy for the machine would
              }
              if (performance.now() - start < 3000) return true;
              done({ displayMs, changes, divisors, runs });
              return false;
            });
          }, 700);
        }),
    );
    expect(result.changes.length).toBeGreaterThan(0);
    expect(result.changes[0]).toBe(2);
    expect(Math.max(...result.divisors)).toBeGreaterThanOrEqual(2);
    // Fewer runs than the display's frames over those three seconds.
    expect(result.runs).toBeLessThan((0.8 * 3000) / result.displayMs);
    expect(errors).toEqual([]);
    await page.close();
  });
});
