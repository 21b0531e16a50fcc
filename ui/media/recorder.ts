import { signal } from '@preact/signals';
import { t } from '../base/i18n';
import { notify } from '../base/notices';
import { addRecording } from './files';
import { bareType, chunkDecision, pickRecordType, RECORD_BITRATE, RECORD_LIMIT_MS, RECORD_TICK_MS, voiceAlt } from './lib/rules';

// The voice recorder: one bar at a time, for the note that was selected when
// it opened (the recording goes there even if another note is opened
// meanwhile). Recordings stay under the file limit by their bit rate, a
// five-minute cap and a guard on the bytes received.

export type RecorderPhase = 'requesting' | 'recording' | 'stopping';

export interface RecorderView {
  noteId: string;
  phase: RecorderPhase;
  elapsed: number;
}

/** What the bar shows; null while there is no bar. */
export const recorderState = signal<RecorderView | null>(null);

let current: Session | null = null;

class Session {
  private stream: MediaStream | null = null;
  private rec: MediaRecorder | null = null;
  private chunks: Blob[] = [];
  private total = 0;
  private started = 0;
  private ticker: ReturnType<typeof setInterval> | null = null;
  private closed = false;
  private phase: RecorderPhase = 'requesting';

  constructor(readonly noteId: string) {}

  private show(): void {
    if (this.closed) return;
    recorderState.value = { noteId: this.noteId, phase: this.phase, elapsed: this.started ? Date.now() - this.started : 0 };
  }

  async start(): Promise<void> {
    this.show();
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true } });
    } catch {
      if (!this.closed) notify(t('Немає доступу до мікрофона: дозвольте його в налаштуваннях браузера чи системи'));
      this.close();
      return;
    }
    if (this.closed) {
      stream.getTracks().forEach((tr) => tr.stop());
      return;
    }
    this.stream = stream;
    const mimeType = pickRecordType((type) => MediaRecorder.isTypeSupported(type));
    let rec: MediaRecorder;
    try {
      rec = new MediaRecorder(stream, mimeType ? { mimeType, audioBitsPerSecond: RECORD_BITRATE } : { audioBitsPerSecond: RECORD_BITRATE });
    } catch {
      notify(t('Цей браузер не вміє записувати звук'));
      this.close();
      return;
    }
    this.rec = rec;
    rec.ondataavailable = (e) => {
      const size = e.data?.size ?? 0;
      const d = chunkDecision(this.total, size);
      if (d.keep) {
        this.chunks.push(e.data);
        this.total += size;
      }
      if (d.stop) this.limit();
    };
    rec.start(1000);
    this.started = Date.now();
    this.phase = 'recording';
    this.ticker = setInterval(() => this.tick(), RECORD_TICK_MS);
    this.show();
  }

  private tick(): void {
    if (this.phase !== 'recording') return;
    this.show();
    if (Date.now() - this.started >= RECORD_LIMIT_MS) this.limit();
  }

  /** The recording reached its length or size: it is kept. */
  private limit(): void {
    if (this.phase !== 'recording') return;
    notify(t('Досягнуто ліміт запису. Запис додано в нотатку'));
    void this.save();
  }

  private stopRecorder(): Promise<void> {
    const rec = this.rec;
    if (!rec || rec.state === 'inactive') return Promise.resolve();
    return new Promise((done) => {
      rec.addEventListener('stop', () => done(), { once: true });
      try {
        rec.stop();
      } catch {
        done();
      }
    });
  }

  async save(): Promise<void> {
    if (this.phase !== 'recording') return;
    const elapsed = Date.now() - this.started;
    this.phase = 'stopping';
    this.stopTicker();
    this.show();
    await this.stopRecorder();
    this.release();
    if (this.chunks.length) {
      const type = bareType(this.rec?.mimeType || this.chunks[0].type || 'audio/webm') || 'audio/webm';
      try {
        await addRecording(this.noteId, new Blob(this.chunks, { type }), voiceAlt(elapsed));
      } catch (err) {
        notify(err instanceof Error && err.message ? err.message : t('Не вдалося зберегти запис'));
      }
    }
    this.close();
  }

  discard(): void {
    this.phase = 'stopping';
    this.stopTicker();
    const rec = this.rec;
    if (rec) rec.ondataavailable = null;
    void this.stopRecorder();
    this.close();
  }

  private stopTicker(): void {
    if (this.ticker !== null) clearInterval(this.ticker);
    this.ticker = null;
  }

  private release(): void {
    this.stream?.getTracks().forEach((tr) => tr.stop());
    this.stream = null;
  }

  close(): void {
    this.stopTicker();
    this.release();
    if (this.closed) return;
    this.closed = true;
    if (current === this) {
      current = null;
      recorderState.value = null;
    }
  }
}

/** Opens the recorder for a note; does nothing while a bar is open. */
export function openRecorder(noteId: string | null): void {
  if (!noteId || current) return;
  if (typeof MediaRecorder === 'undefined' || !navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== 'function') {
    notify(t('Цей браузер не вміє записувати звук'));
    return;
  }
  current = new Session(noteId);
  void current.start();
}

export function saveRecording(): void {
  void current?.save();
}

export function discardRecording(): void {
  current?.discard();
}

/** Closes the bar however it goes away; the microphone is released. */
export function closeRecorder(): void {
  current?.close();
}
