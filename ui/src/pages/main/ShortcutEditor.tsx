import { useEffect, useRef } from 'react';
import { Checkbox } from '../../components/ui/checkbox';
import { Input } from '../../components/ui/input';
import { Label } from '../../components/ui/label';
import { getModifierLabels, getPlatform } from '../../lib/platform';
import { everyWhileSeen } from '../../lib/windowFocus';
import { acceleratorText, modifierOrder, modifierWords, readAccelerator, type ModifierName } from '../../lib/shortcuts';

// Key names the empty key field suggests in turn.
export const PLACEHOLDER_CANDIDATES = ['F2', 'F11', 'A', '4', '2', 'B', 'X', 'Z', 'G'] as const;
export const PLACEHOLDER_INTERVAL_MS = 5000;
const FIRST_PLACEHOLDER = 'A';

function randomPlaceholder(): string {
  return PLACEHOLDER_CANDIDATES[Math.floor(Math.random() * PLACEHOLDER_CANDIDATES.length)] ?? 'A';
}

interface ShortcutEditorProps {
  // The accelerator text to show; the main page hands back what the editor reported.
  pickedShortcut: string;
  onShortcutChange: (text: string) => void;
}

// Four modifier boxes and a key field, turned into accelerator text. It checks nothing: the service
// decides whether the text is a shortcut.
export function ShortcutEditor({ pickedShortcut, onShortcutChange }: ShortcutEditorProps) {
  const platform = getPlatform();
  const labels = getModifierLabels(platform);
  // On Linux the text speaks the labels' words, so the preview, the new entry and the list agree.
  const words = modifierWords(platform);
  const { flags, key } = readAccelerator(pickedShortcut);
  const text = acceleratorText(flags, key, words);
  const keyField = useRef<HTMLInputElement>(null);

  // On first display and whenever the text changes (also when reading the picked text changed it).
  useEffect(() => {
    onShortcutChange(text);
  }, [text, onShortcutChange]);

  // Each new placeholder costs a repaint, so none is drawn while nobody can see it: the window without
  // the focus, the field filled in (the placeholder does not show) or behind an open dialog (which hides
  // the rest of the page from assistive technology as from the eye). It is written into the field itself:
  // a render of the editor would run the page's scheduler, whose messages cross the web view's processes
  // and keep them busy for a second, for what is one attribute.
  useEffect(() => {
    const field = keyField.current;
    if (field === null) {
      return undefined;
    }
    return everyWhileSeen(
      field,
      () => {
        if (field.value === '') {
          field.placeholder = randomPlaceholder();
        }
      },
      PLACEHOLDER_INTERVAL_MS,
    );
  }, []);

  const setFlag = (name: ModifierName, checked: boolean) =>
    onShortcutChange(acceleratorText({ ...flags, [name]: checked }, key, words));

  return (
    <div className="grid gap-3">
      <div className="flex flex-wrap items-center gap-4">
        {modifierOrder.map((name) => (
          <div key={name} className="flex items-center gap-2">
            <Checkbox id={name} checked={flags[name]} onCheckedChange={(checked) => setFlag(name, checked === true)} />
            <Label htmlFor={name}>{labels[name]}</Label>
          </div>
        ))}
        <Input
          id="key"
          aria-label="Key"
          className="w-24"
          ref={keyField}
          placeholder={FIRST_PLACEHOLDER}
          value={key}
          onChange={(event) => onShortcutChange(acceleratorText(flags, event.target.value.toUpperCase(), words))}
        />
      </div>
      <div className="rounded-md border bg-muted p-3">
        <p className="text-xs text-muted-foreground">Shortcut preview</p>
        <p className="font-mono [overflow-wrap:anywhere]" data-testid="shortcut-preview">
          {text === '' ? 'No shortcut set' : text}
        </p>
      </div>
    </div>
  );
}
