/** The sections of the settings window. */
export type SectionId = 'profile' | 'view' | 'notify' | 'data' | 'sync' | 'modules' | 'admin' | 'about';
