import { IconPicker } from './IconPicker';
import { MenuHost } from './Menu';
import { TagManager } from './TagManager';
import { TagPicker } from './TagPicker';
import './notes.css';

/**
 * The windows of folders and tags, mounted once by the frame: the Edit
 * folder / note icon window, the tag manager, the note tag picker and the
 * pop-up menu drawn from `state.menu`.
 */
export function NotesOverlays({ menu = true }: { menu?: boolean }) {
  return (
    <>
      <IconPicker />
      <TagManager />
      <TagPicker />
      {menu && <MenuHost />}
    </>
  );
}
