import { Info } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from '../../app/memoryRouter';
import { Button } from '../../components/ui/button';
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from '../../components/ui/card';
import { cn } from '../../lib/cn';
import { useShortcutList } from '../../lib/shortcutList';
import { saveShortcuts } from '../../lib/shortcuts';
import { markOnboardingCompleted } from '../../lib/storage';
import { isPicked, joinPicks, shortcutTemplates, togglePick, type ShortcutTemplate } from './templates';

export const READ_FAILED = 'Your shortcuts could not be read.';

const logRefusal = (failure: unknown) => console.error('Failed to fetch shortcuts:', failure);

// The template picker: tick any of the predefined shortcuts and add them to the stored list, or skip.
export function OnboardingPage() {
  const navigate = useNavigate();
  // The stored list the picks are added to. Until it has arrived nothing may be added: the picks alone
  // would replace every stored shortcut.
  const stored = useShortcutList({ onRefused: logRefusal });
  const [picks, setPicks] = useState<ShortcutTemplate[]>([]);
  const [saving, setSaving] = useState(false);

  const finish = () => {
    markOnboardingCompleted();
    void navigate('/');
  };

  const add = async () => {
    if (stored.status !== 'loaded') {
      return;
    }
    setSaving(true);
    try {
      await saveShortcuts(joinPicks(stored.shortcuts, picks));
    } catch (failure) {
      // The picks stay ticked, so the user can try again or skip.
      console.error('Failed to save shortcuts:', failure);
      setSaving(false);
      return;
    }
    finish();
  };

  return (
    <main className="flex justify-center p-6">
      <Card className="w-full max-w-[600px]">
        <CardHeader>
          <div className="flex items-center justify-between">
            <CardTitle>Pick from predefined shortcuts</CardTitle>
            <Button variant="outline" size="sm" onClick={finish}>
              SKIP
            </Button>
          </div>
          <CardDescription>
            You can always <b>make your own</b> later.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <p className="flex items-center gap-2 text-sm">
            <Info className="size-4 shrink-0" aria-hidden="true" />
            Corvella will send your clipboard content and the shortcut text together when you press the shortcut.
          </p>
          {stored.status === 'failed' && (
            <p role="alert" className="text-sm text-red-400">
              {READ_FAILED}
            </p>
          )}
          <div className="flex flex-col gap-2">
            {shortcutTemplates.map((template) => {
              const ticked = isPicked(picks, template);
              return (
                <button
                  key={template.shortcut}
                  type="button"
                  aria-pressed={ticked}
                  onClick={() => setPicks((before) => togglePick(before, template))}
                  className={cn(
                    'flex cursor-pointer flex-col gap-1 rounded-md border p-3 text-left',
                    ticked ? 'border-primary bg-primary/10' : 'border-input',
                  )}
                >
                  <span className="font-medium">{template.name}</span>
                  <span className="text-sm text-muted-foreground">{template.shortcut}</span>
                  <span className="text-sm">{template.prompt}</span>
                </button>
              );
            })}
          </div>
        </CardContent>
        <CardFooter className="pt-2">
          <Button className="w-full" disabled={stored.status !== 'loaded' || saving} onClick={() => void add()}>
            Add shortcuts
          </Button>
        </CardFooter>
      </Card>
    </main>
  );
}
