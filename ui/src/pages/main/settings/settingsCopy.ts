// The main page's copy of the settings: loaded once each time the page is shown; every change replaces
// the copy and stores the whole record at once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { command, type Settings } from '../../../lib/commands';

// What the copy holds before the service has answered.
export const initialSettings: Settings = { sound_enabled: false, cursor_enabled: true, system_prompt: '' };

// Until the record has loaded the copy holds only the defaults, and saving it would overwrite the stored
// base instruction: the sheet offers no change before 'loaded'.
export type SettingsLoad = 'loading' | 'loaded' | 'failed';

export interface SettingsCopy {
  settings: Settings;
  load: SettingsLoad;
  handleSoundEnabledChange: (value: boolean) => void;
  handleCursorEnabledChange: (value: boolean) => void;
  // Resolves once the record is stored; rejects with the service's error text.
  handleSystemPromptChange: (value: string) => Promise<void>;
}

export function useSettingsCopy(): SettingsCopy {
  const [settings, setSettings] = useState<Settings>(initialSettings);
  const [load, setLoad] = useState<SettingsLoad>('loading');
  // The newest copy, so that changes in quick succession each build on the one before.
  const latest = useRef(settings);

  const replace = useCallback((next: Settings) => {
    latest.current = next;
    setSettings(next);
  }, []);

  useEffect(() => {
    let shown = true;
    command('load_settings').then(
      (record) => {
        if (shown) {
          replace(record);
          setLoad('loaded');
        }
      },
      (failure: unknown) => {
        console.error('Failed to load settings:', failure);
        if (shown) {
          setLoad('failed');
        }
      },
    );
    return () => {
      shown = false;
    };
  }, [replace]);

  const change = useCallback(
    async (field: Partial<Settings>): Promise<void> => {
      const next = { ...latest.current, ...field };
      replace(next);
      await command('save_settings', { settings: next });
    },
    [replace],
  );

  // A failed switch save is kept on screen: the next successful save stores it along with the rest.
  const logFailure = (failure: unknown) => console.error('Failed to save settings:', failure);
  const handleSoundEnabledChange = useCallback(
    (value: boolean) => void change({ sound_enabled: value }).catch(logFailure),
    [change],
  );
  const handleCursorEnabledChange = useCallback(
    (value: boolean) => void change({ cursor_enabled: value }).catch(logFailure),
    [change],
  );
  const handleSystemPromptChange = useCallback((value: string) => change({ system_prompt: value }), [change]);

  return { settings, load, handleSoundEnabledChange, handleCursorEnabledChange, handleSystemPromptChange };
}
