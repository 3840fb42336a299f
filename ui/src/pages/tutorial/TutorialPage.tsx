import confetti from 'canvas-confetti';
import { Check, LoaderCircle } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useNavigate } from '../../app/memoryRouter';
import { Button } from '../../components/ui/button';
import { Textarea } from '../../components/ui/textarea';
import { writeText } from '../../lib/bridge';
import { getPlatform } from '../../lib/platform';
import { useRevealOnAppear } from '../../lib/reveal';
import { tourMove, tourStart, type TourProgress } from './tourKeys';
import './tour.css';

export const SAMPLE_TEXT =
  "We was suppose to finish the report by yesterday but nobody have did it yat. The client don't like waiting, so we should of send them the updates more earlier.";
export const CORRECTED_TEXT =
  "We were supposed to finish the report by yesterday, but nobody has done it yet. The client doesn't like waiting, so we should have sent them the updates earlier.";
// The confetti drawn by the page's own thread: drawn in a worker (the library's default), the web view's
// process was seen to die as the burst ran out.
const burst = confetti.create(undefined, { resize: true, useWorker: false });

// How long the staged service takes to answer.
export const RESULT_PAUSE_MS = 2000;

function KeyCap({ letter }: { letter: string }) {
  const word = getPlatform() === 'macos' ? 'cmd' : 'ctrl';
  return (
    <kbd className="mx-1 inline-block whitespace-nowrap rounded bg-muted px-1.5 py-0.5 font-mono text-sm">{`${word} + ${letter}`}</kbd>
  );
}

function Done({ when, label }: { when: boolean; label: string }) {
  return when ? <Check className="tour-check ml-2 inline size-5" aria-label={label} /> : null;
}

function FadeIn({ delayMs = 0, children, className }: { delayMs?: number; children: ReactNode; className?: string }) {
  const style: CSSProperties = { animationDelay: `${delayMs}ms` };
  return (
    <div className={`tour-fade-in ${className ?? ''}`} style={style}>
      {children}
    </div>
  );
}

// A step that appears as the user goes on: scrolled into view, since it may appear below the fold.
function Step({ children, className }: { children: ReactNode; className?: string }) {
  const ref = useRevealOnAppear<HTMLDivElement>();
  return (
    <div ref={ref} className={className}>
      {children}
    </div>
  );
}

// The quick tour: copy, press a shortcut, paste, on a staged example. The page plays the service itself
// and puts a prepared answer on the clipboard.
export function TutorialPage() {
  const navigate = useNavigate();
  const [progress, setProgress] = useState<TourProgress>(tourStart);
  // The flags as the key handler sees them; every change goes through `update`.
  const progressRef = useRef(progress);

  useEffect(() => {
    const pauses = new Set<ReturnType<typeof setTimeout>>();
    let shown = true;
    const update = (change: Partial<TourProgress>) => {
      progressRef.current = { ...progressRef.current, ...change };
      setProgress(progressRef.current);
    };
    // Listens only: the press keeps its normal effect, so the copy and the paste really happen.
    const onKeyDown = (event: KeyboardEvent) => {
      switch (tourMove(progressRef.current, event)) {
        case 'copy':
          update({ copied: true });
          return;
        case 'press': {
          update({ pressed: true, waiting: true });
          const pause = setTimeout(() => {
            pauses.delete(pause);
            writeText(CORRECTED_TEXT).then(
              () => {
                if (shown) {
                  update({ waiting: false });
                }
              },
              // A failed write leaves the loader up; another press tries again.
              (failure: unknown) => console.error('Could not write the corrected text:', failure),
            );
          }, RESULT_PAUSE_MS);
          pauses.add(pause);
          return;
        }
        case 'paste':
          update({ pasted: true });
          void burst();
          return;
        default:
          return;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      shown = false;
      window.removeEventListener('keydown', onKeyDown);
      for (const pause of pauses) {
        clearTimeout(pause);
      }
    };
  }, []);

  const leave = () => void navigate('/onboarding');
  const { copied, pressed, waiting, pasted } = progress;

  return (
    <main className="mx-auto flex max-w-[640px] flex-col gap-4 p-6">
      <div className="flex items-center justify-between">
        <h1 className="text-3xl font-semibold">Welcome to quick tour</h1>
        <Button variant="outline" onClick={leave}>
          SKIP
        </Button>
      </div>
      <p>Let&apos;s quickly learn how to use Corvella.</p>
      <p>
        The following text has <b>incorrect grammar</b>, let&apos;s use Corvella to fix that.
      </p>
      <FadeIn delayMs={500}>
        1. Select the following text and press
        <KeyCap letter="C" />
        <Done when={copied} label="Step 1 done" />
      </FadeIn>
      <FadeIn delayMs={600} className="rounded-md bg-muted p-6">
        {SAMPLE_TEXT}
      </FadeIn>
      {copied && (
        <Step>
          <FadeIn>
            2. Now let&apos;s pretend that we&apos;ve defined shortcut to fix grammar as
            <KeyCap letter="B" />
            <br />
            <b>Press following shortcut</b>:<KeyCap letter="B" />
            <Done when={pressed} label="Step 2 done" />
          </FadeIn>
        </Step>
      )}
      {waiting && (
        <Step className="flex items-center gap-2">
          <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          Waiting for result...
        </Step>
      )}
      {copied && pressed && !waiting && (
        <Step>
          <FadeIn className="flex flex-col gap-4">
            <p className="text-sm">
              Corvella has sent to AI following text: &quot;Please don&apos;t explain anything and fix the grammar in
              the following text: {SAMPLE_TEXT}&quot;
              <br />
              <b>And replaced your clipboard with the corrected result.</b> Cool, huh?
            </p>
            <p>
              3. Now you can paste the result with
              <KeyCap letter="V" />
              into text area:
              <Done when={pasted} label="Step 3 done" />
            </p>
            <Textarea rows={3} placeholder="Paste the result here" aria-label="Paste the result here" />
            {pasted && (
              <Step className="flex flex-col gap-2">
                <FadeIn>You&apos;ve nailed it!</FadeIn>
                <FadeIn delayMs={1800}>
                  <b>Corvella can do much more than just grammar checking.</b>
                </FadeIn>
                <FadeIn delayMs={2200}>In the next step you will be able to choose from predefined shortcuts.</FadeIn>
                <FadeIn delayMs={2600}>
                  <Button onClick={leave}>Continue</Button>
                </FadeIn>
              </Step>
            )}
          </FadeIn>
        </Step>
      )}
    </main>
  );
}
