// Pure rules of the queued dialogs.

/**
 * A dialog message is shown as a title and a body: the title runs up to and
 * including the first "?" or up to the first line break, whichever comes
 * first; the body is what follows. A message with no rest is all title.
 */
export function splitMessage(message: string): { title: string; body: string } {
  const q = message.indexOf('?');
  const nl = message.indexOf('\n');
  let cut = -1;
  let end = -1;
  if (q >= 0 && (nl < 0 || q < nl)) {
    cut = q + 1;
    end = q + 1;
  } else if (nl >= 0) {
    cut = nl;
    end = nl;
  }
  if (cut < 0) return { title: message, body: '' };
  const body = message.slice(cut).replace(/^\s+/u, '');
  if (!body) return { title: message, body: '' };
  return { title: message.slice(0, end), body };
}

/** Cycles focus within a dialog: the next index for Tab or Shift+Tab. */
export function cycleIndex(current: number, count: number, backwards: boolean): number {
  if (count <= 0) return -1;
  if (current < 0) return backwards ? count - 1 : 0;
  return (current + (backwards ? count - 1 : 1)) % count;
}
