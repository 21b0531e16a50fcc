// The open editor converts its document to note text only when the save timer
// fires, so for up to one save delay the newest text of that note lives in the
// editor, not in the state. Whoever reads or replaces a note's text (a save, a
// flush before the page goes away, a merge of incoming changes) first asks the
// editor to hand that text over. The call is synchronous: once it returns, the
// state holds everything typed so far.

type Taker = (id?: string) => void;

let taker: Taker | null = null;

/** The live editor registers how its pending text is taken; returns its withdrawal. */
export function setLiveTextTaker(fn: Taker): () => void {
  taker = fn;
  return () => {
    // a newer editor may have registered meanwhile
    if (taker === fn) taker = null;
  };
}

/** Moves the live editor's pending text into the state: for one note, or for whichever it holds. */
export function takeLiveText(id?: string): void {
  if (!taker) return;
  try {
    taker(id);
  } catch (err) {
    console.error('taking the editor text failed', err);
  }
}
