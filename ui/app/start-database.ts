// The page's note database. The frame imports this before any module, so the
// database exists before anything can change a note or a folder.
import { createNoteDatabase, installNoteDatabase } from '../notes/database';

installNoteDatabase(createNoteDatabase());
