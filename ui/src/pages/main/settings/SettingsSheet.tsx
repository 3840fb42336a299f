import { Settings as Gear } from 'lucide-react';
import { useRef, useState } from 'react';
import { useNavigate } from '../../../app/memoryRouter';
import { Button } from '../../../components/ui/button';
import { Label } from '../../../components/ui/label';
import {
  Sheet,
  SheetContent,
  SheetDescription,
  SheetHeader,
  SheetTitle,
  SheetTrigger,
} from '../../../components/ui/sheet';
import { Switch } from '../../../components/ui/switch';
import { Textarea } from '../../../components/ui/textarea';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../../components/ui/tooltip';
import type { Settings } from '../../../lib/commands';
import { appVersion } from '../../../lib/config';
import { getPlatform } from '../../../lib/platform';
import { toast } from '../../../lib/toast';
import type { SettingsCopy } from './settingsCopy';

export const LOAD_FAILED = 'Settings could not be loaded.';
export const SAVE_FAILED = 'Your settings could not be saved. Please try again.';

// Here, as on Windows, the switch turns the desktop notification on and off.
const cursorLabel = () =>
  getPlatform() === 'windows' || getPlatform() === 'linux'
    ? 'Displays notification when result is ready'
    : 'Show visual icon near cursor when result is ready';

// The settings sheet and its trigger. The edit buffer lives as long as the trigger: closing the sheet
// keeps unsaved text, a new copy of the settings replaces it.
export function SettingsSheet({
  settings,
  load,
  handleSoundEnabledChange,
  handleCursorEnabledChange,
  handleSystemPromptChange,
}: SettingsCopy) {
  const navigate = useNavigate();
  const [buffer, setBuffer] = useState(settings.system_prompt);
  const [shownCopy, setShownCopy] = useState<Settings>(settings);
  if (shownCopy !== settings) {
    // Every new copy, even one with the same values, puts its base instruction into the editor.
    setShownCopy(settings);
    setBuffer(settings.system_prompt);
  }
  const changed = buffer !== settings.system_prompt;
  const editable = load === 'loaded';
  // "Save" turns disabled and "Undo changes" goes once they have done their work: the focus moves to the
  // editor first, so that it stays in the sheet rather than falling to the page's body.
  const editor = useRef<HTMLTextAreaElement>(null);
  const keepFocusInSheet = () => editor.current?.focus();

  const save = () => {
    keepFocusInSheet();
    handleSystemPromptChange(buffer).then(
      () => toast({ variant: 'success', title: 'Saved', description: 'System prompt saved successfully.' }),
      (failure: unknown) => {
        console.error('Failed to save settings:', failure);
        toast({ variant: 'destructive', title: 'Could not save settings', description: SAVE_FAILED });
      },
    );
  };

  return (
    <Sheet>
      <SheetTrigger asChild>
        <Button variant="ghost" size="sm">
          <Gear className="size-4" aria-hidden="true" />
          Settings
        </Button>
      </SheetTrigger>
      <SheetContent side="right" className="flex flex-col">
        <SheetHeader>
          <SheetTitle>Settings</SheetTitle>
          <SheetDescription className="sr-only">Sound, notification and base instruction</SheetDescription>
        </SheetHeader>
        {load === 'failed' && (
          <p role="alert" className="text-sm text-red-400">
            {LOAD_FAILED}
          </p>
        )}
        <div className="flex items-center gap-3">
          <Switch
            id="notification-play-sound"
            checked={settings.sound_enabled}
            disabled={!editable}
            onCheckedChange={handleSoundEnabledChange}
          />
          <Tooltip>
            <TooltipTrigger asChild>
              <Label htmlFor="notification-play-sound">Play sound when result is ready</Label>
            </TooltipTrigger>
            <TooltipContent side="bottom">Play a sound when the result is copied to the clipboard.</TooltipContent>
          </Tooltip>
        </div>
        <div className="flex items-center gap-3">
          <Switch
            id="notification-near-cursor"
            checked={settings.cursor_enabled}
            disabled={!editable}
            onCheckedChange={handleCursorEnabledChange}
          />
          <Label htmlFor="notification-near-cursor">{cursorLabel()}</Label>
        </div>
        <div className="flex flex-col gap-2 rounded-md bg-muted/40 p-3">
          <Label htmlFor="sysprompt" className="text-muted-foreground">
            Base instruction (a system prompt)
          </Label>
          <Textarea
            id="sysprompt"
            ref={editor}
            rows={5}
            className="text-xs md:text-xs"
            value={buffer}
            disabled={!editable}
            onChange={(event) => setBuffer(event.target.value)}
          />
          <p className="text-xs text-muted-foreground">This text will be included before every shortcut prompt.</p>
          <div className="flex items-center justify-between">
            {changed && (
              <Button
                variant="outline"
                size="sm"
                disabled={!editable}
                onClick={() => {
                  keepFocusInSheet();
                  setBuffer(settings.system_prompt);
                }}
              >
                Undo changes
              </Button>
            )}
            <Button size="sm" className="ml-auto" disabled={!changed || !editable} onClick={save}>
              Save
            </Button>
          </div>
        </div>
        <hr />
        <Button variant="outline" size="sm" className="self-start" onClick={() => void navigate('/tutorial')}>
          Show tutorial
        </Button>
        <p className="mt-auto text-center text-xs text-muted-foreground">Version {appVersion}</p>
      </SheetContent>
    </Sheet>
  );
}
