import { CircleAlert, LoaderCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { checkUpdate, downloadAndInstall, restart, type Update } from '../lib/bridge';
import { advanceProgress, noProgress, type DownloadProgress } from '../lib/updateProgress';
import { Button } from './ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from './ui/dialog';
import { Progress } from './ui/progress';

// Offers a newer version once per load of the page. It stays mounted in the frame for the page's life,
// over whatever screen is shown; only "Later" closes it.
export function UpdateDialog() {
  const [open, setOpen] = useState(false);
  const [available, setAvailable] = useState(false);
  const [update, setUpdate] = useState<Update | null>(null);
  // Set by the first "Update" and never set back: the bar stays, at its last fill, after a failure.
  const [downloading, setDownloading] = useState(false);
  // While a download and install runs: a second press would install twice over the same folder.
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress>(noProgress);
  // The last download or installation failed; cleared by the next press.
  const [failed, setFailed] = useState(false);
  const busyRef = useRef(false);
  const checked = useRef(false);

  useEffect(() => {
    if (checked.current) {
      return;
    }
    checked.current = true;
    checkUpdate().then(
      (found) => {
        setUpdate(found);
        setAvailable(found !== null);
        setOpen(found !== null);
      },
      (error: unknown) => {
        console.error('Error checking for update:', error);
      },
    );
  }, []);

  const install = () => {
    if (update === null || busyRef.current) {
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setDownloading(true);
    setFailed(false);
    console.log(`found update ${update.version} from ${update.date ?? ''} with notes ${update.body ?? ''}`);
    downloadAndInstall((event) => {
      if (event.event === 'Finished') {
        console.log('download finished');
      }
      setProgress((state) => advanceProgress(state, event));
    })
      .then(
        () => {
          console.log('update installed');
          // The new version is in place: a failed restart only leaves the old one running until the next start.
          return restart().catch((error: unknown) => {
            console.error('Update failed:', error);
          });
        },
        (error: unknown) => {
          // Said under an empty bar; "Update" may be pressed again.
          console.error('Update failed:', error);
          setProgress(noProgress);
          setFailed(true);
        },
      )
      .finally(() => {
        busyRef.current = false;
        setBusy(false);
      });
  };

  return (
    <Dialog open={open}>
      <DialogContent
        id="update-dialog"
        showClose={false}
        className="max-w-lg"
        onEscapeKeyDown={(event) => event.preventDefault()}
        onPointerDownOutside={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
      >
        <DialogTitle className="text-lg font-semibold">New version available!</DialogTitle>
        <DialogDescription className="my-2 text-sm text-muted-foreground">
          Let&apos;s get you new features with new update.
        </DialogDescription>
        {available && downloading && (
          <Progress id="update-progress" value={progress.percent} aria-label="Download progress" className="h-2" />
        )}
        {failed && (
          // Light red, as the other error lines on dark cards: the destructive red is too dark to read here.
          <p id="update-failed" role="alert" className="flex items-center gap-2 text-sm text-red-300">
            <CircleAlert className="size-4 shrink-0" aria-hidden="true" />
            The update could not be installed.
          </p>
        )}
        <DialogFooter className="flex flex-row items-center justify-between sm:justify-between sm:space-x-0">
          <Button id="update-later" variant="ghost" onClick={() => setOpen(false)}>
            Later
          </Button>
          <Button id="update-now" onClick={install} disabled={busy} aria-busy={busy}>
            {busy && <LoaderCircle className="animate-spin" aria-hidden="true" />}
            Update
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
