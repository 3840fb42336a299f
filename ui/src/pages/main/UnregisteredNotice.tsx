import { TriangleAlert } from 'lucide-react';
import { useEffect, useState } from 'react';
import { command, type UnregisteredShortcut } from '../../lib/commands';
import { listen } from '../../lib/events';
import { getPlatform, toDisplayShortcut } from '../../lib/platform';
import { readUnregistered, unregisteredText } from '../../lib/shortcuts';

// The stored shortcuts that do not work, and why: what the last registration left out when the page
// opened (the one at start-up ran before the page existed), then what each later one reports.
export function useUnregisteredShortcuts(): UnregisteredShortcut[] {
  const [unregistered, setUnregistered] = useState<UnregisteredShortcut[]>([]);

  useEffect(() => {
    let active = true;
    // A report that came while the question was on its way is newer than the answer.
    let reported = false;
    let unlisten: (() => void) | undefined;
    const subscribed = listen('shortcuts_registered', ({ payload }) => {
      reported = true;
      if (active) {
        setUnregistered(readUnregistered(payload));
      }
    }).then(
      (stop) => {
        unlisten = stop;
      },
      () => {
        // Without the subscription the notice shows what the page found when it opened.
      },
    );
    // Asked once the subscription stands, so that no pass falls between the answer and the first report.
    void subscribed
      .then(() => command('unregistered_shortcuts'))
      .then(
        (answer) => {
          if (active && !reported) {
            setUnregistered(readUnregistered(answer));
          }
        },
        (failure: unknown) => console.error('Failed to read the unregistered shortcuts:', failure),
      );
    return () => {
      active = false;
      void subscribed.then(() => unlisten?.());
    };
  }, []);

  return unregistered;
}

// One line per shortcut that does not work; nothing while every shortcut works.
export function UnregisteredNotice() {
  const unregistered = useUnregisteredShortcuts();
  if (unregistered.length === 0) {
    return null;
  }
  const platform = getPlatform();
  return (
    <section
      aria-label="Shortcuts that do not work"
      className="flex gap-3 rounded-lg border border-red-300/60 bg-card p-4 text-sm text-red-300"
    >
      <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
      <ul className="grid gap-1">
        {unregistered.map((entry) => (
          <li key={entry.shortcut}>{unregisteredText(entry, toDisplayShortcut(platform, entry.shortcut))}</li>
        ))}
      </ul>
    </section>
  );
}
