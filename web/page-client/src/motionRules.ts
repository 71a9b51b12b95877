// When a move is worth a frame. A position is drawn on whole device pixels in
// the end, so a move that rounds to the same device pixel changes nothing on
// screen and its frame is work for nothing.

function ratioOrDefault(devicePixelRatio: number | undefined): number {
  const ratio = devicePixelRatio ?? (globalThis as { devicePixelRatio?: number }).devicePixelRatio ?? 1;
  return Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

/** True when a position drawn at `drawnCssPx` (null: never drawn) would move by at least half a device pixel going to `nextCssPx`. */
export function movedEnough(drawnCssPx: number | null, nextCssPx: number, devicePixelRatio?: number): boolean {
  if (drawnCssPx === null) return true;
  return Math.abs(nextCssPx - drawnCssPx) * ratioOrDefault(devicePixelRatio) >= 0.5;
}

/** The CSS-pixel position rounded to the nearest device pixel. */
export function snapToDevicePixel(cssPx: number, devicePixelRatio?: number): number {
  const ratio = ratioOrDefault(devicePixelRatio);
  return Math.round(cssPx * ratio) / ratio;
}
