import { Check, ClipboardCopy, Download } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from '../../app/memoryRouter';
import logo from '../../assets/corvella-logo.png';
import { useTokenCheck } from '../../app/guards';
import { Button } from '../../components/ui/button';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../components/ui/tooltip';
import { command, type ShortcutPrompt } from '../../lib/commands';
import { cn } from '../../lib/cn';
import { saveFailureText } from '../../lib/shortcuts';
import { useShortcutList, type StartingList } from '../../lib/shortcutList';
import { markSignedOut } from '../../lib/storage';
import { toast } from '../../lib/toast';
import { EntryKeys } from './entryKeys';
import { readImport, writeExport } from './importExport';
import { NewShortcutCard } from './NewShortcutCard';
import { ShortcutList } from './ShortcutList';
import { SettingsSheet } from './settings/SettingsSheet';
import { UnregisteredNotice } from './UnregisteredNotice';
import { useSettingsCopy } from './settings/settingsCopy';

export const EXPORT_MARK_MS = 2000;
export const READ_FAILED = 'Your shortcuts could not be read. Please try again.';
export const LOGOUT_FAILED = 'Corvella could not forget your sign-in. Please try again.';

// A control that takes the focus with it when it goes: `gone`, the key of the entry that leaves (none
// when the control goes at once); `pencilOf`, the key of the entry whose pencil takes the focus (none:
// the list).
interface FocusAfter {
  gone: number | null;
  pencilOf: number | null;
}

export function MainPage() {
  useTokenCheck();
  const settingsCopy = useSettingsCopy();
  const navigate = useNavigate();
  // The list and its syncing with the stored one: until a read succeeded the page holds only what it
  // added itself, and saving that would replace every stored shortcut.
  const stored = useShortcutList();
  const { shortcuts } = stored;
  // Entries are known by keys that stay with them, so that a delete moves no mark onto another entry.
  const [entryKeys] = useState(() => new EntryKeys());
  const keys = useMemo(() => entryKeys.keysOf(shortcuts), [entryKeys, shortcuts]);
  // The key of the entry being edited; the editor closes when that entry leaves the list.
  const [editingKey, setEditingKey] = useState<number | null>(null);
  const editing = editingKey !== null && keys.includes(editingKey) ? editingKey : null;
  const [editText, setEditText] = useState('');
  // Where the focus goes once a delete or a saved prompt has taken its control away.
  const focusAfter = useRef<FocusAfter | null>(null);
  const pencils = useRef(new Map<number, HTMLButtonElement>());
  const listElement = useRef<HTMLUListElement>(null);
  const [exported, setExported] = useState(false);
  const exportTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => () => clearTimeout(exportTimer.current), []);

  // The list a change starts from. Null when the stored list is still unknown; the user is told and
  // nothing is saved.
  const startingList = async (): Promise<StartingList | null> => {
    try {
      return await stored.startingList();
    } catch (failure) {
      console.error('Failed to read shortcuts:', failure);
      toast({ variant: 'destructive', title: 'Could not read shortcuts', description: READ_FAILED });
      return null;
    }
  };

  // Shows the new list at once and stores it. A failed save is told, and the stored list shown again.
  const save = (list: ShortcutPrompt[]) => {
    stored.save(list).catch(async (failure: unknown) => {
      console.error('Failed to save shortcuts:', failure);
      toast({ variant: 'destructive', title: 'Could not save shortcuts', description: await saveFailureText(list) });
    });
  };

  const edit = (key: number) => {
    setEditingKey(key);
    setEditText(shortcuts[keys.indexOf(key)]?.prompt ?? '');
  };

  // Changes the entry with the given key in the list a change starts from. With a list just read
  // again, or without the entry, the change is dropped and the stored list shown instead.
  const changeEntry = async (key: number, change: (list: ShortcutPrompt[], position: number) => ShortcutPrompt[]) => {
    const start = await startingList();
    if (start === null || start.reread) {
      return false;
    }
    const position = entryKeys.keysOf(start.list).indexOf(key);
    if (position === -1) {
      return false;
    }
    save(change(start.list, position));
    return true;
  };

  const saveEdit = () => {
    const key = editing;
    if (key === null) {
      return;
    }
    const prompt = editText;
    void changeEntry(key, (list, position) =>
      list.map((entry, index) => (index === position ? { ...entry, prompt } : entry)),
    );
    setEditingKey(null);
    focusAfter.current = { gone: null, pencilOf: key };
  };

  const remove = (key: number) => {
    void changeEntry(key, (list, position) => {
      // The next entry's pencil: Enter there deletes nothing.
      focusAfter.current = { gone: key, pencilOf: entryKeys.keysOf(list)[position + 1] ?? null };
      setEditingKey((current) => (current === key ? null : current));
      return list.filter((_, index) => index !== position);
    });
  };

  // Once the control that held the focus is gone, the focus goes to the place asked for, else to the
  // list; never to the page's body. A focus the user has put elsewhere meanwhile stays there.
  useLayoutEffect(() => {
    const wanted = focusAfter.current;
    if (wanted === null || (wanted.gone !== null && keys.includes(wanted.gone))) {
      return;
    }
    focusAfter.current = null;
    const active = document.activeElement;
    if (active !== null && active !== document.body && active.isConnected) {
      return;
    }
    const pencil = wanted.pencilOf === null ? undefined : pencils.current.get(wanted.pencilOf);
    (pencil ?? listElement.current)?.focus();
  });

  const exportList = () => {
    writeExport(shortcuts).then(
      () => {
        setExported(true);
        clearTimeout(exportTimer.current);
        exportTimer.current = setTimeout(() => setExported(false), EXPORT_MARK_MS);
      },
      (failure: unknown) => console.error('Failed to copy shortcuts: ', failure),
    );
  };

  const importList = async () => {
    const start = await startingList();
    if (start === null) {
      return;
    }
    let merged: ShortcutPrompt[];
    try {
      merged = await readImport(start.list);
    } catch (failure) {
      console.error('Failed to import shortcuts:', failure instanceof Error ? failure.message : failure);
      return;
    }
    save(merged);
  };

  // The list's handlers keep their identity across renders, so that a keystroke elsewhere on the page
  // renders no entry again: each calls the latest render's own.
  const latest = useRef({ edit, saveEdit, remove });
  useLayoutEffect(() => {
    latest.current = { edit, saveEdit, remove };
  });
  const onEdit = useCallback((key: number) => latest.current.edit(key), []);
  const onSaveEdit = useCallback(() => latest.current.saveEdit(), []);
  const onDelete = useCallback((key: number) => latest.current.remove(key), []);
  const onPencil = useCallback((key: number, pencil: HTMLButtonElement | null) => {
    if (pencil === null) {
      pencils.current.delete(key);
    } else {
      pencils.current.set(key, pencil);
    }
  }, []);

  // The service forgets the token first: while it keeps one, every shortcut still acts for the account.
  const logout = async () => {
    try {
      await command('save_token_local', { token: '' });
    } catch (failure) {
      console.error('Failed to sign out:', failure);
      toast({ variant: 'destructive', title: 'Could not log out', description: LOGOUT_FAILED });
      return;
    }
    markSignedOut();
    void navigate('/login');
  };

  return (
    <main className="mx-auto flex max-w-[560px] flex-col gap-6">
      <header className="flex items-center justify-between">
        <SettingsSheet {...settingsCopy} />
        <div className="flex items-center gap-2">
          <Button variant="link" size="sm" onClick={() => void logout()}>
            Logout
          </Button>
          <img src={logo} alt="Corvella logo" className="w-8 hover:animate-spin" />
        </div>
      </header>

      <UnregisteredNotice />

      <NewShortcutCard
        pulse={shortcuts.length === 0}
        startingList={startingList}
        save={save}
        onPickTemplates={() => void navigate('/onboarding')}
      />

      {shortcuts.length > 0 && <hr />}
      <ShortcutList
        ref={listElement}
        shortcuts={shortcuts}
        keys={keys}
        editing={editing}
        editText={editText}
        onEdit={onEdit}
        onEditTextChange={setEditText}
        onSaveEdit={onSaveEdit}
        onDelete={onDelete}
        onPencil={onPencil}
      />
      {shortcuts.length > 0 && <hr />}

      <div className="flex flex-wrap justify-center gap-2">
        {shortcuts.length > 0 && (
          <Tooltip>
            <TooltipTrigger asChild>
              <Button variant="ghost" onClick={exportList}>
                {exported ? (
                  <Check className="animate-pulse" aria-hidden="true" />
                ) : (
                  <ClipboardCopy aria-hidden="true" />
                )}
                Export Shortcuts as JSON
              </Button>
            </TooltipTrigger>
            <TooltipContent>Copy shortcuts to clipboard as JSON</TooltipContent>
          </Tooltip>
        )}
        <Tooltip>
          <TooltipTrigger asChild>
            <Button
              variant="ghost"
              className={cn(shortcuts.length === 0 && 'opacity-85')}
              onClick={() => void importList()}
            >
              <Download aria-hidden="true" />
              Import Shortcuts from Clipboard
            </Button>
          </TooltipTrigger>
          <TooltipContent>
            Import shortcuts from clipboard. This will not remove any of your shortcuts but may overwrite existing ones.
          </TooltipContent>
        </Tooltip>
      </div>
    </main>
  );
}
