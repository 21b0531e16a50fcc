// Titles and previews in the interface language. The pure rules live in
// lib/titles.ts; this binds them to the translation catalogue and to the
// diary's day-page wording once the diary registers it.
import { t } from '../base/i18n';
import { baseTitle as baseTitleOf, displayTitle as displayTitleOf, listPreview as listPreviewOf, type TitledNote } from '../format/titles';

let diaryTitle: ((title: string) => string) | undefined;

/** The diary module hands over its day-page title conversion here. */
export function setDiaryTitleConversion(fn: ((title: string) => string) | undefined): void {
  diaryTitle = fn;
}

const translate = (text: string) => t(text);

export const baseTitle = (note: TitledNote): string => baseTitleOf(note, { translate });
export const displayTitle = (note: TitledNote): string => displayTitleOf(note, { translate, diaryTitle });
export const listPreview = (note: TitledNote): string => listPreviewOf(note, { translate });
