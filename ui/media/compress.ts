import { t } from '../base/i18n';
import { compressionPlan, FILE_LIMIT, isGif, isPicture } from './lib/rules';

// Bringing a picture under the file limit with the browser's own decoder and
// canvas. What the canvas cannot decode is refused before anything is made.

export class MediaError extends Error {}

/** Decodes a picture, or fails with a message a person can act on. */
async function decode(file: Blob, name: string): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(file);
  } catch {
    // HEIC in most browsers, a damaged file, a picture with a wrong name
    throw new MediaError(t('Картинку «{name}» не вдалося прочитати: цей браузер не відкриває такий формат або файл пошкоджено', { name }));
  }
}

type Canvas = OffscreenCanvas | HTMLCanvasElement;

function makeCanvas(width: number, height: number): Canvas {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

async function encode(canvas: Canvas, type: string, quality: number): Promise<Blob | null> {
  try {
    if ('convertToBlob' in canvas) return await canvas.convertToBlob({ type, quality });
    return await new Promise<Blob | null>((ok) => canvas.toBlob(ok, type, quality));
  } catch {
    return null;
  }
}

/**
 * The bytes to store for a picture: a GIF within the limit as it is (its
 * animation kept), anything else decoded, scaled and encoded as WebP, or as
 * JPEG where the canvas does not make WebP (it then answers with a PNG, which
 * must not be taken for a WebP).
 */
export async function compressPicture(file: Blob, name: string): Promise<Blob> {
  if (!isPicture(file.type)) throw new MediaError(t('Підтримуються картинки PNG, JPEG, WebP, GIF'));
  if (isGif(file.type) && file.size <= FILE_LIMIT) return new Blob([file], { type: 'image/gif' });
  const bitmap = await decode(file, name);
  try {
    for (const step of compressionPlan(bitmap.width, bitmap.height)) {
      const canvas = makeCanvas(step.width, step.height);
      const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
      if (!ctx) throw new MediaError(t('Не вдалося додати картинку'));
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(bitmap, 0, 0, step.width, step.height);
      let out = await encode(canvas, 'image/webp', step.quality);
      if (!out || out.type !== 'image/webp') out = await encode(canvas, 'image/jpeg', step.quality);
      // only the two encodings a stored picture may have are kept
      if (out && (out.type === 'image/webp' || out.type === 'image/jpeg') && out.size > 0 && out.size <= FILE_LIMIT) return out;
    }
  } finally {
    bitmap.close();
  }
  throw new MediaError(t('Картинка завелика навіть після стиснення'));
}
