// A page for Quillbeat's editor: the host's transport, its bar, beat and
// tick, and one value kept with the host's project.
import {
  createSmoothPlayhead,
  formatBarsBeatsTicks,
  getPageStateJson,
  movedEnough,
  onPageStateLoadedJson,
  pageFrameScheduler,
  setPageStateJson,
  snapToDevicePixel,
  subscribeTransport,
  TICKS_PER_BEAT,
  usableSignature,
} from '@quillbeat/page-client';
import './style.css';

const transport = document.querySelector<HTMLElement>('#transport')!;
const position = document.querySelector<HTMLOutputElement>('#position')!;
const title = document.querySelector<HTMLInputElement>('#title')!;
const status = document.querySelector<HTMLElement>('#status')!;
const bar = document.querySelector<HTMLElement>('#bar')!;
const cursor = document.querySelector<HTMLElement>('#cursor')!;
const rate = document.querySelector<HTMLElement>('#rate')!;

// Four readings a second while the editor is open.
subscribeTransport((state) => {
  const t = state.transport;
  if (!state.nativeBridge) {
    transport.textContent = "Not inside Quillbeat: open the plug-in's editor to see the host's transport.";
  } else if (t === null || !t.connected) {
    transport.textContent = 'Waiting for the host…';
  } else {
    const what = t.recording ? 'Recording' : t.playing ? 'Playing' : 'Stopped';
    transport.textContent = `${what} · ${t.bpm.toFixed(1)} bpm · ${t.timeSigNum}/${t.timeSigDen} · ${t.positionFormatted}`;
  }
});

// The bar's width, read when it changes rather than every frame (a read of
// layout in a frame can force the engine to lay the page out again).
let barWidth = bar.clientWidth;
new ResizeObserver(() => {
  barWidth = bar.clientWidth;
}).observe(bar);

// The cursor moves at every frame while the host plays, predicted between
// its readings; no frames while it is stopped or the page is hidden. The
// play head is a task of the page's frame scheduler: whatever else the page
// animates shares its frames. Only what changed is written: the cursor when
// it moves by half a device pixel or more, and bar, beat and tick when they
// differ, while moving no more often than readings come (faster is
// unreadable, and each new text costs the engine a layout).
const DIGITS_EVERY_MS = 250;
let shownText = '';
let shownAt = -Infinity;
let drawnX: number | null = null;
createSmoothPlayhead({
  onFrame(frame) {
    const text = frame.musical === null ? '—' : formatBarsBeatsTicks(frame.musical);
    const due = !frame.moving || frame.pageTimeMs - shownAt >= DIGITS_EVERY_MS || frame.pageTimeMs < shownAt;
    if (due && text !== shownText) {
      shownText = text;
      shownAt = frame.pageTimeMs;
      position.value = text;
    }
    const beats = usableSignature(frame.reading)?.num ?? 4;
    const m = frame.musical;
    const x = m === null ? 0 : (((m.beat - 1) * TICKS_PER_BEAT + m.tick) / (beats * TICKS_PER_BEAT)) * barWidth;
    if (movedEnough(drawnX, x)) {
      drawnX = snapToDevicePixel(x);
      cursor.style.transform = `translateX(${drawnX}px)`;
    }
  },
});

// When the machine cannot keep up, the page draws on every 2nd to 4th frame;
// say so, quietly.
pageFrameScheduler().onRateChange((divisor) => {
  rate.textContent = divisor === 1 ? '' : `Drawing every ${divisor}${divisor === 2 ? 'nd' : divisor === 3 ? 'rd' : 'th'} frame: the machine is busy`;
});

// The page's state is one text the plug-in saves with the project; this page
// keeps {"title": ...} in it.
interface Saved {
  title?: string;
}

const show = (saved: Saved | null): void => {
  title.value = saved?.title ?? '';
};

getPageStateJson<Saved>().then(
  (saved) => {
    show(saved);
    title.disabled = false;
  },
  (e: Error) => {
    status.textContent = `The title cannot be kept: ${e.message}`;
  },
);

title.addEventListener('change', () => {
  setPageStateJson({ title: title.value } satisfies Saved).then(
    () => (status.textContent = 'Saved with the project'),
    (e: Error) => (status.textContent = `Not saved: ${e.message}`),
  );
});

// The host loaded a project (or undid, or picked a preset) while the page was open.
onPageStateLoadedJson<Saved>(show);
