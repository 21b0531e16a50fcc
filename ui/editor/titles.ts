// Titles and previews in the interface language. The pure rules live in
// lib/titles.ts; this binds them to the translation catalogue and to the
// diary's day-page wording once the diary contributes it.
import { t } from '../base/i18n';
import { definePoint, firstOr } from '../base/points';
import { baseTitle as baseTitleOf, displayTitle as displayTitleOf, listPreview as listPreviewOf, type TitledNote } from '../format/titles';

type TitleConversion = (title: string) => string;

/** How a day page's stored title reads (the diary module contributes it; the first one counts). */
export const diaryTitleConversion = definePoint<TitleConversion, TitleConversion | undefined>(
  'diary title conversion',
  firstOr<TitleConversion | undefined>(undefined),
);

const translate = (text: string) => t(text);

export const baseTitle = (note: TitledNote): string => baseTitleOf(note, { translate });
export const displayTitle = (note: TitledNote): string => displayTitleOf(note, { translate, diaryTitle: diaryTitleConversion.value });
export const listPreview = (note: TitledNote): string => listPreviewOf(note, { translate });
