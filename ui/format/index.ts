// The note text format: one entry point for everything that reads or writes
// note text outside the editor itself. Everything here is pure.
export { unescapeMarkdown, linkTargets, normalizeLineEnds, ESCAPABLE, LOCK_PREFIX, type Translate } from './text';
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
export { normalizeSavedMarkdown } from './normalize';
export { serializeDocument, serializeTopBlock, writeNote, escapeText } from './writer';
export { readNote, hasOnlyStandardTags, type ReadOptions } from './reader';
export { noteTokens, noteMarkdownIt, createNoteMarkdownIt, mediaKindOf, MEDIA_SRC_RE, type Token, type MediaKind } from './mdit';
export { canonicalDoc, textOf, type DocNode, type DocMark, type NodeType, type MarkType, type OrderedType, type CellAlign } from './doc';
export { renderNoteHtml, escapeHtml, type RenderOptions } from './render';
export { createNoteSanitizer } from './sanitize';
