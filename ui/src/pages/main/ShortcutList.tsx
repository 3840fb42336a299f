import { memo, useCallback } from 'react';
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
  onClick?: () => void;
  onDoubleClick?: () => void;
  onKeyDown?: (event: React.KeyboardEvent) => void;
  children: React.ReactNode;
}

// An icon button named by its tooltip.
function IconButton({ label, children, ...handlers }: IconButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon" aria-label={label} {...handlers}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{label}</TooltipContent>
    </Tooltip>
  );
}

// The bin: a double click deletes, and so do two presses of Enter or Space within the double-click time.
function DeleteButton({ position, onDelete }: { position: number; onDelete: (position: number) => void }) {
  const remove = useCallback(() => onDelete(position), [onDelete, position]);
  const onKeyDown = useDoublePress(remove);
  return (
    <IconButton label="Double click to delete." onDoubleClick={remove} onKeyDown={onKeyDown}>
      <Trash2 aria-hidden="true" />
    </IconButton>
  );
}

interface ShortcutListProps {
  shortcuts: readonly ShortcutPrompt[];
  editing: number | null;
  editText: string;
  onEdit: (position: number) => void;
  onEditTextChange: (text: string) => void;
  onSaveEdit: () => void;
  onDelete: (position: number) => void;
}

interface ShortcutRowProps {
  entry: ShortcutPrompt;
  position: number;
  platform: Platform;
  editing: boolean;
  // The edited prompt, for the entry being edited only: the others stay the same while it is typed.
  editText: string;
  onEdit: (position: number) => void;
  onEditTextChange: (text: string) => void;
  onSaveEdit: () => void;
  onDelete: (position: number) => void;
}

// One entry. Rendered again only when its own props change: with the main page's stable handlers, a
// keystroke elsewhere on the page leaves every entry as it is.
const ShortcutRow = memo(function ShortcutRow({
  entry,
  position,
  platform,
  editing,
  editText,
  onEdit,
  onEditTextChange,
  onSaveEdit,
  onDelete,
}: ShortcutRowProps) {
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
            <IconButton label="Edit prompt" onClick={() => onEdit(position)}>
              <Pencil aria-hidden="true" />
            </IconButton>
            <DeleteButton position={position} onDelete={onDelete} />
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
  shortcuts,
  editing,
  editText,
  onEdit,
  onEditTextChange,
  onSaveEdit,
  onDelete,
}: ShortcutListProps) {
  const platform = getPlatform();
  return (
    <ul className="grid gap-4" aria-label="Shortcuts">
      {shortcuts.map((entry, position) => (
        // Entries are known by position: two entries may carry the same text until the list is read again.
        <ShortcutRow
          key={position}
          entry={entry}
          position={position}
          platform={platform}
          editing={editing === position}
          editText={editing === position ? editText : ''}
          onEdit={onEdit}
          onEditTextChange={onEditTextChange}
          onSaveEdit={onSaveEdit}
          onDelete={onDelete}
        />
      ))}
    </ul>
  );
});
