// The platform name and what screens derive from it: modifier labels and the display form of a shortcut.
import { getPlatform as shellPlatform, type Platform } from './bridge';

export type { Platform };

// The operating system's name as the shell placed it in the page.
export function getPlatform(): Platform {
  return shellPlatform();
}

export interface ModifierLabels {
  ctrl: string;
  alt: string;
  shift: string;
  meta: string;
}

// The checkbox labels of the four modifiers.
export function getModifierLabels(platform: string): ModifierLabels {
  switch (platform) {
    case 'macos':
      return { ctrl: 'ctrl', alt: 'option', shift: 'shift', meta: 'cmd' };
    case 'linux':
      return { ctrl: 'ctrl', alt: 'alt', shift: 'shift', meta: 'super' };
    default:
      return { ctrl: 'ctrl', alt: 'alt', shift: 'shift', meta: 'win' };
  }
}

// Replacements applied in order, each to the first place its word occurs.
const displayReplacements: Record<string, readonly [string, string][]> = {
  windows: [
    ['cmd', 'win'],
    ['control', 'ctrl'],
  ],
  other: [
    ['control', 'ctrl'],
    ['super', 'cmd'],
    ['alt', 'option'],
  ],
};

// Linux's name for each modifier word the service reads, in upper case as the service compares them: a
// stored file or an import written with macOS words shows the same names as the boxes.
const linuxModifierNames: Readonly<Record<string, string>> = {
  SHIFT: 'shift',
  CTRL: 'ctrl',
  CONTROL: 'ctrl',
  CMDORCTRL: 'ctrl',
  CMDORCONTROL: 'ctrl',
  COMMANDORCTRL: 'ctrl',
  COMMANDORCONTROL: 'ctrl',
  ALT: 'alt',
  OPTION: 'alt',
  SUPER: 'super',
  CMD: 'super',
  COMMAND: 'super',
};

// The key's canonical name as the boxes' key field takes it: KeyA as A, Digit1 as 1; other names (F2,
// ArrowUp, or a name the service does not know that holds "Key") stay as they are.
const keyShown = (word: string) => /^(?:Key([A-Za-z])|Digit([0-9]))$/.exec(word)?.slice(1).join('') ?? word;

// A text of several parts with its blanks trimmed, as the service reads it, and each modifier word by its
// Linux name; a text of one part is a key alone.
function linuxDisplay(text: string): string {
  const parts = text.split('+');
  if (parts.length === 1) {
    return keyShown(text);
  }
  return parts
    .map((part) => {
      const word = part.trim();
      return linuxModifierNames[word.toUpperCase()] ?? keyShown(word);
    })
    .join('+');
}

// An accelerator text (the service's canonical one or the editor's) as the list shows it.
export function toDisplayShortcut(platform: string, text: string): string {
  if (platform === 'linux') {
    return linuxDisplay(text);
  }
  let shown = text;
  for (const [word, replacement] of displayReplacements[platform === 'windows' ? 'windows' : 'other'] ?? []) {
    shown = shown.replace(word, replacement);
  }
  return shown.replaceAll('Key', '').replaceAll('Digit', '');
}
