import { Check, ClipboardCopy, Download } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useNavigate } from '../../app/memoryRouter';
import logo from '../../assets/corvella-logo.png';
import { useTokenCheck } from '../../app/guards';
import { Button } from '../../components/ui/button';
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from '../../components/ui/card';
import { Label } from '../../components/ui/label';
import { Textarea } from '../../components/ui/textarea';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../components/ui/tooltip';
import { command, type ShortcutPrompt } from '../../lib/commands';
import { cn } from '../../lib/cn';
import { saveFailureText, saveShortcuts } from '../../lib/shortcuts';
import { markSignedOut } from '../../lib/storage';
import { toast } from '../../lib/toast';
import { readImport, writeExport } from './importExport';
import { ShortcutEditor } from './ShortcutEditor';
import { ShortcutList } from './ShortcutList';
import { SettingsSheet } from '../settings/SettingsSheet';
import { useSettingsCopy } from '../settings/settingsCopy';

export const NOT_VALID = 'Shortcut key combination is not valid. Try different one.';
export const ALREADY_EXISTS = 'Shortcut already exists. Try different one.';
export const EXPORT_MARK_MS = 2000;
export const READ_FAILED = 'Your shortcuts could not be read. Please try again.';
export const LOGOUT_FAILED = 'Corvella could not forget your sign-in. Please try again.';

// Why a read of the stored list gave no list, for the console.
const readFailure = (error: unknown) => (typeof error === 'string' ? error : 'The stored shortcuts could not be read.');

export function MainPage() {
  useTokenCheck();
  const settingsCopy = useSettingsCopy();
  const navigate = useNavigate();
  const [shortcuts, setShortcuts] = useState<ShortcutPrompt[]>([]);
  // Whether `shortcuts` is the stored list. Until a read succeeded the page holds only what it added
  // itself, and saving that would replace every stored shortcut.
  const [listRead, setListRead] = useState(false);
  const [newEntry, setNewEntry] = useState<ShortcutPrompt>({ shortcut: '', prompt: '' });
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<number | null>(null);
  const [editText, setEditText] = useState('');
  const [exported, setExported] = useState(false);
  const exportTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  // Reads the stored list into the page.
  // Rejects with the reason (shown only when the user tried a change).
  const readList = useCallback(
    (): Promise<ShortcutPrompt[]> =>
      command('fetch_shortcuts').then(
        (answer) => {
          if (answer.has_error) {
            setListRead(false);
            return Promise.reject(readFailure(undefined));
          }
          setShortcuts(answer.shortcuts);
          setListRead(true);
          return answer.shortcuts;
        },
        (failure: unknown) => {
          setListRead(false);
          return Promise.reject(readFailure(failure));
        },
      ),
    [],
  );

  useEffect(() => {
    // A list that cannot be read stays empty, and nothing is shown until the user changes it.
    readList().catch(() => undefined);
    return () => clearTimeout(exportTimer.current);
  }, [readList]);

  // The list a change starts from: the one shown when it was read, else a fresh read. Null when the
  // stored list is still unknown; the user is told and nothing is saved.
  const startingList = async (): Promise<{ list: ShortcutPrompt[]; reread: boolean } | null> => {
    if (listRead) {
      return { list: shortcuts, reread: false };
    }
    try {
      return { list: await readList(), reread: true };
    } catch (failure) {
      console.error('Failed to read shortcuts:', failure);
      toast({ variant: 'destructive', title: 'Could not read shortcuts', description: READ_FAILED });
      return null;
    }
  };

  // Shows the new list at once and stores it. A failed save is told, and the stored list shown again.
  const save = (list: ShortcutPrompt[]) => {
    setShortcuts(list);
    saveShortcuts(list).catch(async (failure: unknown) => {
      console.error('Failed to save shortcuts:', failure);
      readList().catch(() => undefined);
      toast({ variant: 'destructive', title: 'Could not save shortcuts', description: await saveFailureText(list) });
    });
  };

  const onShortcutChange = useCallback((text: string) => {
    setError('');
    setNewEntry((entry) => (entry.shortcut === text ? entry : { ...entry, shortcut: text }));
  }, []);

  const add = async () => {
    const entry = newEntry;
    const start = await startingList();
    if (start === null) {
      return;
    }
    const { list } = start;
    try {
      if (!(await command('is_shortcut_valid', { shortcut: entry.shortcut }))) {
        setError(NOT_VALID);
        return;
      }
      if (list.some((existing) => existing.shortcut === entry.shortcut)) {
        setError(ALREADY_EXISTS);
        return;
      }
      if (entry.prompt === '') {
        return;
      }
      const candidate = [...list, entry];
      if (await command('has_duplicates', { shortcuts: candidate })) {
        setError(ALREADY_EXISTS);
        return;
      }
      save(candidate);
      setNewEntry({ shortcut: '', prompt: '' });
    } catch {
      // The service could not check the shortcut: the click ends without a message.
    }
  };

  const edit = (position: number) => {
    setEditing(position);
    setEditText(shortcuts[position]?.prompt ?? '');
  };

  // Changes of an entry by its position: with a list just read again the position may name another
  // entry, so the change is dropped and the stored list shown instead.
  const changeAt = async (change: (list: ShortcutPrompt[]) => ShortcutPrompt[]) => {
    const start = await startingList();
    if (start !== null && !start.reread) {
      save(change(start.list));
    }
  };

  const saveEdit = () => {
    const position = editing;
    if (position === null) {
      return;
    }
    void changeAt((list) => list.map((entry, index) => (index === position ? { ...entry, prompt: editText } : entry)));
    setEditing(null);
  };

  const remove = (position: number) => {
    void changeAt((list) => list.filter((_, index) => index !== position));
  };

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
  const onEdit = useCallback((position: number) => latest.current.edit(position), []);
  const onSaveEdit = useCallback(() => latest.current.saveEdit(), []);
  const onDelete = useCallback((position: number) => latest.current.remove(position), []);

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

      <Card>
        <CardHeader>
          <CardTitle>Create new shortcut</CardTitle>
          <CardDescription>With shortcuts you can run prompts on your clipboard content.</CardDescription>
        </CardHeader>
        <CardContent className="grid gap-4">
          <div className="flex items-center justify-between">
            <span className="text-sm font-medium">Shortcut</span>
            <Button
              variant="ghost"
              size="sm"
              className={cn(shortcuts.length === 0 && 'templates-pulse')}
              onClick={() => void navigate('/onboarding')}
            >
              Pick from shortcut templates
            </Button>
          </div>
          <ShortcutEditor pickedShortcut={newEntry.shortcut} onShortcutChange={onShortcutChange} />
          {error !== '' && <p className="text-sm text-red-400">{error}</p>}
          <div className="grid gap-2">
            <Label htmlFor="prompt">Prompt to execute</Label>
            <Textarea
              id="prompt"
              dir="auto"
              rows={3}
              placeholder="Write your prompt here. When you press the shortcut, this prompt will be executed with the current clipboard content."
              value={newEntry.prompt}
              onChange={(event) => setNewEntry({ ...newEntry, prompt: event.target.value })}
            />
          </div>
        </CardContent>
        <CardFooter className="justify-end">
          <Button onClick={() => void add()}>Add Shortcut</Button>
        </CardFooter>
      </Card>

      {shortcuts.length > 0 && <hr />}
      <ShortcutList
        shortcuts={shortcuts}
        editing={editing}
        editText={editText}
        onEdit={onEdit}
        onEditTextChange={setEditText}
        onSaveEdit={onSaveEdit}
        onDelete={onDelete}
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
