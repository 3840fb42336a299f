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
  linux: [
    ['cmd', 'super'],
    ['control', 'ctrl'],
  ],
  other: [
    ['control', 'ctrl'],
    ['super', 'cmd'],
    ['alt', 'option'],
  ],
};

// An accelerator text (the service's canonical one or the editor's) as the list shows it.
export function toDisplayShortcut(platform: string, text: string): string {
  const replacements = displayReplacements[platform === 'windows' || platform === 'linux' ? platform : 'other'] ?? [];
  let shown = text;
  for (const [word, replacement] of replacements) {
    shown = shown.replace(word, replacement);
  }
  return shown.replaceAll('Key', '').replaceAll('Digit', '');
}
