// The starter page as an author gets it: made by `npm run new-page`, built
// and installed by its own `npm run install-page` into a scratch HOME, then
// shown in Chromium with the fake plug-in, from the folder it was installed to.
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { listPageFiles, problemsWithEmittedPaths } from '@quillbeat/page-client/build';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fakeJuceInitScript, PLAYHEAD_IN_LOOP, PLAYING_128_IN_7_8, type FakeJuceOptions } from '../../page-client/test/fakeJuce';
import type { TimelineScript } from '../../page-client/test/hostTimeline';
import { launchChromium, type LaunchedChromium } from './chromium';
import { serveFolder, type StaticServer } from './staticServer';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

let scratch = '';
let installed = '';
let created = '';
let server: StaticServer | undefined;
let browser: LaunchedChromium | undefined;

function npm(args: string[], cwd: string, env: Record<string, string> = {}): string {
  const run = spawnSync('npm', args, {
    cwd,
    encoding: 'utf8',
    // The registry is not needed for what the npm cache holds from web/'s own install.
    env: { ...process.env, npm_config_prefer_offline: 'true', npm_config_loglevel: 'error', ...env },
    shell: process.platform === 'win32',
  });
  if (run.status !== 0) throw new Error(`npm ${args.join(' ')} failed in ${cwd}:\n${run.stdout}\n${run.stderr}`);
  return run.stdout;
}

beforeAll(async () => {
  scratch = await mkdtemp(join(tmpdir(), 'quillbeat-starter-'));
  const home = join(scratch, 'home');
  const project = join(scratch, 'My Page');
  created = npm(['run', 'new-page', '--', project], webDir);
  npm(['run', 'install-page'], project, { HOME: home, USERPROFILE: home });
  installed = join(home, '.config', 'Quillbeat', 'web');
  server = await serveFolder(installed);
  browser = await launchChromium();
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (scratch !== '') await rm(scratch, { recursive: true, force: true });
});

async function open(fake: FakeJuceOptions | null): Promise<{ page: Page; errors: string[] }> {
  const page = await browser!.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  if (fake !== null) await page.addInitScript({ content: fakeJuceInitScript(fake) });
  await page.goto(`${server!.origin}/`);
  return { page, errors };
}

describe('a page made from the starter', () => {
  it('is told the next two commands, and installs a page the plug-in can serve', () => {
    expect(created).toMatch(/npm run dev\b.*127\.0\.0\.1:5173/);
    expect(created).toContain('npm run install-page');
    expect(problemsWithEmittedPaths(listPageFiles(installed))).toEqual([]);
  });

  it('shows the live transport, the bar, beat and tick, and a title kept with the project', async () => {
    const { page, errors } = await open({
      transport: { ...PLAYING_128_IN_7_8, bpm: 96, timeSigNum: 4, timeSigDen: 4, positionSecs: 17.353, positionFormatted: '0:17.353' },
      playhead: { ...PLAYHEAD_IN_LOOP, playing: false },
      tickMs: 250,
      pageState: '{"title":"Verse"}',
    });
    const text = (selector: string) => page.locator(selector).textContent();

    await expect.poll(() => text('#transport')).toBe('Playing \u00b7 96.0 bpm \u00b7 4/4 \u00b7 0:17.353');
    await expect.poll(() => text('#position')).toBe('9.4.733');
    await expect.poll(() => page.locator('#title').inputValue()).toBe('Verse');

    await page.locator('#title').fill('Chorus');
    await page.locator('#title').press('Enter');
    await expect.poll(() => page.evaluate(() => window.__fakeHost?.pageState)).toBe('{"title":"Chorus"}');

    await page.evaluate(() => window.__fakeHost?.loadPageState('{"title":"As loaded"}'));
    await expect.poll(() => page.locator('#title').inputValue()).toBe('As loaded');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('moves the bar, beat and tick on while the host plays, no more often than four times a second', async () => {
    const steady: TimelineScript = { tempoMap: [{ ppq: 0, bpm: 120 }], timeSigNum: 4, timeSigDen: 4, startPpq: 0, playing: true, loop: null };
    const { page, errors } = await open({ timeline: { script: steady, jitterMs: 20 } });
    await expect.poll(() => page.evaluate(() => window.__fakeHost?.deliveries.length ?? 0)).toBeGreaterThan(1);

    // A second of frames: the position shown (and how many readings had arrived by then).
    const frames = await page.evaluate(
      () =>
        new Promise<[string, number][]>((resolve) => {
          const seen: [string, number][] = [];
          const start = performance.now();
          const frame = (): void => {
            seen.push([document.querySelector('#position')?.textContent ?? '', window.__fakeHost?.deliveries.length ?? 0]);
            if (performance.now() - start < 1000) requestAnimationFrame(frame);
            else resolve(seen);
          };
          requestAnimationFrame(frame);
        }),
    );
    // The cursor shows the motion between; new digits cost the engine a layout.
    const shown = frames.map(([text]) => text).filter((text, i, all) => i === 0 || text !== all[i - 1]);
    expect(shown.length - 1).toBeGreaterThanOrEqual(3);
    expect(shown.length - 1).toBeLessThanOrEqual(5);
    expect(new Set(shown).size).toBe(shown.length);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('moves its bar cursor by transform, on whole device pixels, while the host plays', async () => {
    const steady: TimelineScript = { tempoMap: [{ ppq: 0, bpm: 120 }], timeSigNum: 4, timeSigDen: 4, startPpq: 0, playing: true, loop: null };
    const { page, errors } = await open({ timeline: { script: steady, jitterMs: 20 } });
    await expect.poll(() => page.evaluate(() => window.__fakeHost?.deliveries.length ?? 0)).toBeGreaterThan(1);

    const { transforms, ratio, left } = await page.evaluate(
      () =>
        new Promise<{ transforms: string[]; ratio: number; left: string }>((resolve) => {
          const cursor = document.querySelector<HTMLElement>('#cursor');
          const transforms: string[] = [];
          const start = performance.now();
          const frame = (): void => {
            transforms.push(cursor?.style.transform ?? '');
            if (performance.now() - start < 1000) requestAnimationFrame(frame);
            else resolve({ transforms, ratio: devicePixelRatio, left: cursor?.style.left ?? '' });
          };
          requestAnimationFrame(frame);
        }),
    );
    // Two beats a second across a four-beat bar: half the bar in a second.
    expect(new Set(transforms).size).toBeGreaterThan(10);
    for (const t of transforms) {
      const x = Number(/^translateX\((-?[\d.]+)px\)$/.exec(t)?.[1]);
      expect(Math.abs(x * ratio - Math.round(x * ratio)), t).toBeLessThan(1e-6);
    }
    expect(left).toBe('');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('writes nothing to its position or cursor while the host stays stopped', async () => {
    const { page, errors } = await open({
      transport: { ...PLAYING_128_IN_7_8, playing: false },
      playhead: { ...PLAYHEAD_IN_LOOP, playing: false },
      tickMs: 250,
    });
    await expect.poll(() => page.locator('#position').textContent()).toBe('9.4.733');
    const writes = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          let count = 0;
          const observer = new MutationObserver((records) => (count += records.length));
          for (const id of ['#position', '#cursor']) {
            const el = document.querySelector(id);
            if (el) observer.observe(el, { attributes: true, childList: true, characterData: true, subtree: true });
          }
          // Six ticks of readings that all say the same.
          setTimeout(() => {
            observer.disconnect();
            resolve(count);
          }, 1500);
        }),
    );
    expect(writes).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('says where it belongs when opened outside the plug-in', async () => {
    const { page, errors } = await open(null);
    await expect.poll(() => page.locator('#transport').textContent()).toContain('Not inside Quillbeat');
    expect(errors).toEqual([]);
    await page.close();
  });
});
