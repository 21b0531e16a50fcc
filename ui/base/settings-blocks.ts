import type { ComponentType } from 'preact';
import type { SectionId } from './lib/sections';

// Extra content for settings sections whose features live elsewhere
// (accounts, sync, export, backups, updates): each feature adds its block here
// when loaded, and the settings window, higher up, shows them. Kept in the base
// so that a feature never has to import the frame.
const sectionParts = new Map<SectionId, ComponentType[]>();

export function addSettingsBlock(section: SectionId, view: ComponentType): void {
  sectionParts.set(section, [...(sectionParts.get(section) ?? []), view]);
}

export function settingsBlocks(section: SectionId): readonly ComponentType[] {
  return sectionParts.get(section) ?? [];
}
