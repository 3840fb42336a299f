// The stored shortcut list as a screen knows it: read when the screen opens, read again on demand, and
// shown ahead of a save. Until a read succeeded the screen holds no list to build on: saving what it has
// would replace every stored shortcut.
import { useCallback, useEffect, useRef, useState } from 'react';
import { command, type ShortcutPrompt } from './commands';
import { saveShortcuts } from './shortcuts';

// 'reading' until the first answer; 'loaded' once `shortcuts` is the stored list (and stays so while a
// change is shown ahead of its save); 'failed' when the last read gave no list.
export type ShortcutListStatus = 'reading' | 'loaded' | 'failed';

export interface ShortcutListState {
  status: ShortcutListStatus;
  // What the screen shows: the stored list once loaded, with a change shown ahead of its save.
  shortcuts: ShortcutPrompt[];
}

// The list a change starts from, and whether it had to be read again for it.
export interface StartingList {
  list: ShortcutPrompt[];
  reread: boolean;
}

export interface ShortcutList extends ShortcutListState {
  // The newest state, for a step that goes on after an await (the render's own may be older).
  current: () => ShortcutListState;
  // Reads the stored list into the screen; rejects with the reason, for the console.
  reread: () => Promise<ShortcutPrompt[]>;
  // The list a change starts from: the one shown when it was read, else a fresh read (which may reject).
  startingList: () => Promise<StartingList>;
  // Shows the list at once and stores it. A failed save reads the stored list again to show it, and
  // rejects with the service's reason.
  save: (list: ShortcutPrompt[]) => Promise<void>;
}

export interface ShortcutListOptions {
  // Told when the service refuses a read (not when it answers that the file could not be read).
  onRefused?: (failure: unknown) => void;
}

const initial: ShortcutListState = { status: 'reading', shortcuts: [] };

// Why a read gave no list, for the console.
const readFailure = (failure: unknown) =>
  typeof failure === 'string' ? failure : 'The stored shortcuts could not be read.';

export function useShortcutList({ onRefused }: ShortcutListOptions = {}): ShortcutList {
  const [state, setState] = useState<ShortcutListState>(initial);
  const latest = useRef(state);
  const shown = useRef(false);
  const refused = useRef(onRefused);
  useEffect(() => {
    refused.current = onRefused;
  });

  // Every change goes through here, so that `current` never lags behind what was set.
  const update = useCallback((change: (before: ShortcutListState) => ShortcutListState) => {
    if (!shown.current) {
      return;
    }
    latest.current = change(latest.current);
    setState(latest.current);
  }, []);

  const reread = useCallback(
    (): Promise<ShortcutPrompt[]> =>
      command('fetch_shortcuts').then(
        (answer) => {
          if (answer.has_error) {
            update((before) => ({ ...before, status: 'failed' }));
            return Promise.reject(readFailure(undefined));
          }
          update(() => ({ status: 'loaded', shortcuts: answer.shortcuts }));
          return answer.shortcuts;
        },
        (failure: unknown) => {
          refused.current?.(failure);
          update((before) => ({ ...before, status: 'failed' }));
          return Promise.reject(readFailure(failure));
        },
      ),
    [update],
  );

  useEffect(() => {
    shown.current = true;
    // A list that cannot be read stays empty; each screen says so in its own way, or when it is used.
    reread().catch(() => undefined);
    return () => {
      shown.current = false;
    };
  }, [reread]);

  const current = useCallback(() => latest.current, []);

  const startingList = useCallback(async (): Promise<StartingList> => {
    const now = latest.current;
    if (now.status === 'loaded') {
      return { list: now.shortcuts, reread: false };
    }
    return { list: await reread(), reread: true };
  }, [reread]);

  const save = useCallback(
    async (list: ShortcutPrompt[]): Promise<void> => {
      update((before) => ({ ...before, shortcuts: list }));
      try {
        await saveShortcuts(list);
      } catch (failure) {
        reread().catch(() => undefined);
        throw failure;
      }
    },
    [reread, update],
  );

  return { ...state, current, reread, startingList, save };
}
