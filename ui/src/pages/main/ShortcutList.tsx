import { memo, useCallback, useId, type Ref } from 'react';
import { Pencil, Trash2 } from 'lucide-react';
import { Button } from '../../components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '../../components/ui/card';
import { Textarea } from '../../components/ui/textarea';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../components/ui/tooltip';
import type { ShortcutPrompt } from '../../lib/commands';
import { useDoublePress } from '../../lib/doublePress';
import { getPlatform, toDisplayShortcut, type Platform } from '../../lib/platform';

interface IconButtonProps {
  label: string;
  // How to use it from the keyboard, for a screen reader: the id of the text that says it.
  describedBy?: string;
  ref?: Ref<HTMLButtonElement>;
  onClick?: () => void;
  onDoubleClick?: () => void;
  onKeyDown?: (event: React.KeyboardEvent) => void;
  children: React.ReactNode;
}

// An icon button named by its tooltip.
function IconButton({ label, describedBy, children, ...rest }: IconButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon" aria-label={label} aria-describedby={describedBy} {...rest}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{label}</TooltipContent>
    </Tooltip>
  );
}

const DELETE_BY_KEYBOARD = 'Press Enter twice quickly to delete.';

// The bin: a double click deletes, and so do two presses of Enter, or two of Space, within the
// double-click time. Its tooltip says what the mouse does; its description what the keyboard does.
function DeleteButton({
  entryKey,
  describedBy,
  onDelete,
}: {
  entryKey: number;
  describedBy: string;
  onDelete: (key: number) => void;
}) {
  const remove = useCallback(() => onDelete(entryKey), [onDelete, entryKey]);
  const onKeyDown = useDoublePress(remove);
  return (
    <IconButton label="Double click to delete." describedBy={describedBy} onDoubleClick={remove} onKeyDown={onKeyDown}>
      <Trash2 aria-hidden="true" />
    </IconButton>
  );
}

interface ShortcutListProps {
  ref?: Ref<HTMLUListElement>;
  shortcuts: readonly ShortcutPrompt[];
  // The key of each entry, by position: it stays with the entry while the list changes.
  keys: readonly number[];
  // The key of the entry being edited.
  editing: number | null;
  editText: string;
  onEdit: (key: number) => void;
  onEditTextChange: (text: string) => void;
  onSaveEdit: () => void;
  onDelete: (key: number) => void;
  // Told of each entry's pencil as it comes and goes, so that the focus can be put there.
  onPencil: (key: number, pencil: HTMLButtonElement | null) => void;
}

interface ShortcutRowProps {
  entry: ShortcutPrompt;
  entryKey: number;
  platform: Platform;
  editing: boolean;
  // The edited prompt, for the entry being edited only: the others stay the same while it is typed.
  editText: string;
  deleteHelp: string;
  onEdit: (key: number) => void;
  onEditTextChange: (text: string) => void;
  onSaveEdit: () => void;
  onDelete: (key: number) => void;
  onPencil: (key: number, pencil: HTMLButtonElement | null) => void;
}

// One entry. Rendered again only when its own props change: with the main page's stable handlers, a
// keystroke elsewhere on the page leaves every entry as it is.
const ShortcutRow = memo(function ShortcutRow({
  entry,
  entryKey,
  platform,
  editing,
  editText,
  deleteHelp,
  onEdit,
  onEditTextChange,
  onSaveEdit,
  onDelete,
  onPencil,
}: ShortcutRowProps) {
  const pencil = useCallback(
    (element: HTMLButtonElement | null) => {
      onPencil(entryKey, element);
      return () => onPencil(entryKey, null);
    },
    [onPencil, entryKey],
  );
  return (
    <li>
      <Card>
        <CardHeader className="flex-row items-start justify-between gap-2 space-y-0">
          <CardTitle className="min-w-0 text-xl italic text-primary [overflow-wrap:anywhere]">
            {toDisplayShortcut(platform, entry.shortcut)}
            {editing && (
              <span className="block pt-1 text-xs font-thin not-italic text-card-foreground">
                If you need to change the shortcut please create new one and copy the prompt.
              </span>
            )}
          </CardTitle>
          <div className="flex shrink-0 gap-1">
            <IconButton label="Edit prompt" ref={pencil} onClick={() => onEdit(entryKey)}>
              <Pencil aria-hidden="true" />
            </IconButton>
            <DeleteButton entryKey={entryKey} describedBy={deleteHelp} onDelete={onDelete} />
          </div>
        </CardHeader>
        <CardContent>
          {editing ? (
            <div className="grid gap-2">
              <Textarea
                aria-label="Prompt"
                dir="auto"
                className="text-start"
                rows={3}
                value={editText}
                onChange={(event) => onEditTextChange(event.target.value)}
              />
              <Button className="justify-self-start" onClick={onSaveEdit}>
                Save
              </Button>
            </div>
          ) : (
            <p dir="auto" className="whitespace-pre-wrap text-start text-sm [overflow-wrap:anywhere]">
              {entry.prompt}
            </p>
          )}
        </CardContent>
      </Card>
    </li>
  );
});

export const ShortcutList = memo(function ShortcutList({
  ref,
  shortcuts,
  keys,
  editing,
  editText,
  onEdit,
  onEditTextChange,
  onSaveEdit,
  onDelete,
  onPencil,
}: ShortcutListProps) {
  const platform = getPlatform();
  const deleteHelp = useId();
  return (
    <>
      <p id={deleteHelp} hidden>
        {DELETE_BY_KEYBOARD}
      </p>
      {/* The list takes the focus when the entry it was on goes with no entry after it. */}
      <ul ref={ref} tabIndex={-1} className="grid gap-4" aria-label="Shortcuts">
        {shortcuts.map((entry, position) => {
          const key = keys[position] as number;
          return (
            <ShortcutRow
              key={key}
              entry={entry}
              entryKey={key}
              platform={platform}
              editing={editing === key}
              editText={editing === key ? editText : ''}
              deleteHelp={deleteHelp}
              onEdit={onEdit}
              onEditTextChange={onEditTextChange}
              onSaveEdit={onSaveEdit}
              onDelete={onDelete}
              onPencil={onPencil}
            />
          );
        })}
      </ul>
    </>
  );
});
