import { TextStates } from './lib/textstate';

// The text documents of this page's notes. One instance for the page: the
// store prepares a note's document before a text change, every save rewrites
// the note's `ystate` from it, and the merge applies incoming states to it.
export const textStates = new TextStates();
