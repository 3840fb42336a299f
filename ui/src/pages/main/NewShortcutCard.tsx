import { useCallback, useState } from 'react';
import { Button } from '../../components/ui/button';
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from '../../components/ui/card';
import { Label } from '../../components/ui/label';
import { Textarea } from '../../components/ui/textarea';
import { command, type ShortcutPrompt } from '../../lib/commands';
import { cn } from '../../lib/cn';
import { getPlatform, toDisplayShortcut } from '../../lib/platform';
import { needsModifierText } from '../../lib/shortcuts';
import type { StartingList } from '../../lib/shortcutList';
import { ShortcutEditor } from './ShortcutEditor';

export const NOT_VALID = 'Shortcut key combination is not valid. Try different one.';
export const ALREADY_EXISTS = 'Shortcut already exists. Try different one.';

// Why the service does not take the shortcut: a typing key without Ctrl, Alt or Super is named, anything
// else (or a service that cannot say) gets the general text.
async function notValidText(shortcut: string): Promise<string> {
  try {
    if ((await command('shortcut_problem', { shortcut })) === 'needs_modifier') {
      return needsModifierText(toDisplayShortcut(getPlatform(), shortcut));
    }
  } catch {
    // The general text.
  }
  return NOT_VALID;
}

interface NewShortcutCardProps {
  // Whether the templates button pulses (while the list is empty; the pulse itself is bounded in CSS).
  pulse: boolean;
  // The list an addition starts from; null when it is unknown (the page has told the user).
  startingList: () => Promise<StartingList | null>;
  // Shows the new list at once and stores it.
  save: (list: ShortcutPrompt[]) => void;
  onPickTemplates: () => void;
}

// "Create new shortcut": the combination and prompt being composed, checked with the service before the
// entry is added. What is typed here renders no entry of the list again.
export function NewShortcutCard({ pulse, startingList, save, onPickTemplates }: NewShortcutCardProps) {
  const [newEntry, setNewEntry] = useState<ShortcutPrompt>({ shortcut: '', prompt: '' });
  const [error, setError] = useState('');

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
        setError(await notValidText(entry.shortcut));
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

  return (
    <Card>
      <CardHeader>
        <CardTitle>Create new shortcut</CardTitle>
        <CardDescription>With shortcuts you can run prompts on your clipboard content.</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-4">
        <div className="flex items-center justify-between">
          <span className="text-sm font-medium">Shortcut</span>
          <Button variant="ghost" size="sm" className={cn(pulse && 'templates-pulse')} onClick={onPickTemplates}>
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
  );
}
