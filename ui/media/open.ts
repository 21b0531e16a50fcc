import { t } from '../base/i18n';
import { saveFile } from '../base/save-file';
import { notify } from '../base/notices';
import { state } from '../base/state';
import { loadFile } from './files';
import { attachmentExtension, attachmentName, mediaId, openType, saveName } from './lib/rules';

// Opening an attached file: the share sheet on a phone or tablet that can
// share files, otherwise saving it (the native save dialog inside the
// desktop shell, a download in a browser).

export async function openAttachment(src: string, alt: string): Promise<void> {
  const id = mediaId(src);
  const file = id ? await loadFile(id) : null;
  if (!file) {
    notify(t('Файл ще не доїхав на цей пристрій: потрібна синхронізація'));
    return;
  }
  const name = attachmentName(alt);
  const shared = new File([file.blob], name, { type: openType(attachmentExtension(name)) });
  const nav = navigator as Navigator & { canShare?: (d: ShareData) => boolean };
  const touch = state.phone.peek() || (typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches);
  if (touch && typeof nav.share === 'function' && nav.canShare?.({ files: [shared] })) {
    try {
      await nav.share({ files: [shared], title: name });
      return;
    } catch (err) {
      if (err instanceof DOMException && err.name === 'AbortError') return;
      /* any other refusal: save it instead */
    }
  }
  try {
    await saveFile(new Blob([file.blob], { type: 'application/octet-stream' }), saveName(name));
  } catch (err) {
    notify(err instanceof Error && err.message ? err.message : t('Не вдалося зберегти файл'));
  }
}
