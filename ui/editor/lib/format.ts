// The note text format: one entry point for everything that reads or writes
// note text outside the editor itself. Everything here is pure.
export { unescapeMarkdown, linkTargets, normalizeLineEnds, ESCAPABLE, type Translate } from './text';
export {
  baseTitle,
  displayTitle,
  listPreview,
  UNTITLED,
  LOCKED_PREVIEW,
  IMAGE_PREVIEW,
  type TitledNote,
  type TitleOptions,
} from './titles';
export { plainTextOf, splitTableRow } from './plain';
