import { defineSetup } from '../base/builtin-modules';
import { state } from '../base/state';
import { editorMedia } from '../editor/media';
import { mediaLoader } from '../transfer/points';
import { addImages, attachFiles, loadFile } from './files';
import { closeRecorder, openRecorder } from './recorder';
import { mediaView } from './view';
import { RecorderBar } from './views/RecorderBar';

// The media module: pictures, voice recordings and attached files in notes.
// It gives the editor its image view and its file drop, and adds the pickers
// and the recorder to the bar, the editor's menu and the palette.

const PICTURE_ACCEPT = 'image/png,image/jpeg,image/webp,image/gif,image/bmp,image/heic,image/heif,image/avif';

/** Asks for files with the platform's picker; several at once. */
function pick(accept: string, take: (files: File[]) => unknown): void {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  if (accept) input.accept = accept;
  input.style.display = 'none';
  input.addEventListener('change', () => {
    const files = Array.from(input.files ?? []);
    input.remove();
    if (files.length) void take(files);
  });
  document.body.appendChild(input);
  input.click();
}

export const pickImages = () => pick(PICTURE_ACCEPT, addImages);
export const pickFiles = () => pick('', attachFiles);
export const record = () => openRecorder(state.selectedId.peek());

defineSetup('media', (api) => {
  api.contribute(editorMedia, {
    view: (node) => mediaView(node),
    files: (noteId, files) => {
      // files go to the note being edited, never to another one selected meanwhile
      if (state.selectedId.peek() !== noteId) return false;
      void attachFiles(files);
      return true;
    },
    pickImages,
    pickFiles,
    record,
  });
  api.addCommand({ id: 'image', label: 'Картинка…', icon: 'image', run: () => state.selectedId.peek() && pickImages() });
  api.addCommand({ id: 'file', label: 'Файл…', icon: 'file', run: () => state.selectedId.peek() && pickFiles() });
  api.addCommand({ id: 'attach-file', label: 'Прикріпити файл…', icon: 'file', run: () => state.selectedId.peek() && pickFiles() });
  api.addCommand({ id: 'voice', label: 'Аудіозапис…', icon: 'mic', run: record });
  api.addOverlay({ id: 'recorder', view: RecorderBar });
  // Exports read pictures the way the editor does, so one that lives only on the server is fetched too.
  api.contribute(mediaLoader, async (id) => {
    const file = await loadFile(id);
    return file ? { blob: file.blob } : null;
  });
  return () => closeRecorder();
});
