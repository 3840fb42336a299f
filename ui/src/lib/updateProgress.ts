// The update dialog's progress bar, from the updater's download messages.
import type { DownloadEvent } from './bridge';

export interface DownloadProgress {
  // Bytes received since the last Started.
  received: number;
  // The package's announced size; 0 while none was announced.
  total: number;
  // The bar's fill, 0 to 100.
  percent: number;
}

export const noProgress: DownloadProgress = { received: 0, total: 0, percent: 0 };

// The bar after one more message. Without an announced size there is no share to show: the bar keeps its
// fill (empty after Started) until Finished fills it. A server that sends more than it announced never
// pushes the bar past full.
export function advanceProgress(state: DownloadProgress, event: DownloadEvent): DownloadProgress {
  switch (event.event) {
    case 'Started': {
      const length = event.data.contentLength;
      return { received: 0, total: typeof length === 'number' && length > 0 ? length : 0, percent: 0 };
    }
    case 'Progress': {
      const received = state.received + event.data.chunkLength;
      const percent = state.total > 0 ? Math.min(100, (received / state.total) * 100) : state.percent;
      return { received, total: state.total, percent };
    }
    case 'Finished':
      return { ...state, percent: 100 };
  }
}
