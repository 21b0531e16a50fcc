import type { Node as PMNode } from 'prosemirror-model';
import type { NodeView } from 'prosemirror-view';
import { fileSize, resolveMedia } from './files';
import { attachmentName, formatSize } from './lib/rules';
import './media.css';
import { openAttachment } from './open';

// The one view of every image node in the editor: an attached file is a
// button that opens or saves it; a recording is its label and a player; a
// picture is shown at once and filled in when its file is found. A file may
// still be on its way from another device, so a missing one is looked up a
// few more times before the view settles on an empty frame.

/** Further lookups of a file not found, and the pause between them. */
export const MEDIA_RETRIES = 8;
export const MEDIA_RETRY_MS = 4000;

const isFile = (alt: string) => alt.startsWith('📎');

function fileView(node: PMNode): NodeView {
  const src = String(node.attrs.src ?? '');
  const alt = String(node.attrs.alt ?? '');
  const dom = document.createElement('div');
  dom.className = 'media media-file';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'media-chip';
  button.contentEditable = 'false';
  const name = document.createElement('b');
  name.textContent = '📎 ' + attachmentName(alt);
  const size = document.createElement('small');
  size.className = 'media-size';
  button.append(name, ' ', size);
  dom.append(button);
  let gone = false;
  void fileSize(src).then((n) => {
    if (!gone && n != null) size.textContent = formatSize(n);
  });
  button.addEventListener('click', (e) => {
    e.preventDefault();
    void openAttachment(src, alt);
  });
  return {
    dom,
    update: (next) => next.type === node.type && next.attrs.src === src && next.attrs.alt === alt,
    stopEvent: (e) => button.contains(e.target as Node),
    ignoreMutation: () => true,
    destroy: () => {
      gone = true;
    },
  };
}

function pictureView(node: PMNode): NodeView {
  const src = String(node.attrs.src ?? '');
  const dom = document.createElement('div');
  dom.className = 'media media-picture';
  const img = document.createElement('img');
  img.alt = String(node.attrs.alt ?? '');
  img.draggable = false;
  img.dataset.src = src;
  if (node.attrs.title != null) img.title = String(node.attrs.title);
  dom.append(img);
  let audio: HTMLAudioElement | null = null;
  let gone = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let tries = 0;
  dom.dataset.media = 'loading';

  const lookUp = async () => {
    timer = null;
    let found: { url: string; type: string } | null = null;
    try {
      found = await resolveMedia(src);
    } catch (err) {
      console.error('media lookup failed', err);
    }
    if (gone) return;
    if (found && found.type.startsWith('audio/')) {
      const label = document.createElement('div');
      label.className = 'media-voice-label';
      label.textContent = img.alt;
      audio = document.createElement('audio');
      audio.controls = true;
      audio.preload = 'metadata';
      audio.src = found.url;
      dom.className = 'media media-voice';
      dom.replaceChildren(label, audio);
      dom.dataset.media = 'audio';
      return;
    }
    if (found) {
      img.src = found.url;
      dom.dataset.media = 'shown';
      return;
    }
    if (tries < MEDIA_RETRIES) {
      tries++;
      timer = setTimeout(() => void lookUp(), MEDIA_RETRY_MS);
      return;
    }
    // an empty frame keeps the place of a file that never arrived
    img.classList.add('media-missing');
    dom.dataset.media = 'missing';
  };
  void lookUp();

  return {
    dom,
    update: (next) => {
      if (next.type !== node.type || next.attrs.src !== src) return false;
      img.alt = String(next.attrs.alt ?? '');
      return true;
    },
    stopEvent: (e) => !!audio && audio.contains(e.target as Node),
    ignoreMutation: () => true,
    destroy: () => {
      gone = true;
      if (timer !== null) clearTimeout(timer);
    },
  };
}

/** The view of an image node. */
export function mediaView(node: PMNode): NodeView {
  const alt = String(node.attrs.alt ?? '');
  return isFile(alt) ? fileView(node) : pictureView(node);
}
