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

// A text of several parts with its blanks trimmed, as the service reads it, and each modifier word by its
// Linux name; a text of one part is a key alone, shown as written.
function withLinuxNames(text: string): string {
  const parts = text.split('+');
  if (parts.length === 1) {
    return text;
  }
  return parts
    .map((part) => {
      const word = part.trim();
      return linuxModifierNames[word.toUpperCase()] ?? word;
    })
    .join('+');
}

// An accelerator text (the service's canonical one or the editor's) as the list shows it.
export function toDisplayShortcut(platform: string, text: string): string {
  let shown = text;
  if (platform === 'linux') {
    shown = withLinuxNames(text);
  } else {
    for (const [word, replacement] of displayReplacements[platform === 'windows' ? 'windows' : 'other'] ?? []) {
      shown = shown.replace(word, replacement);
    }
  }
  return shown.replaceAll('Key', '').replaceAll('Digit', '');
}
