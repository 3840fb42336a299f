import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readFileSync } from 'node:fs';

// The build settings come from CMake as environment variables (see src/lib/config.ts).
const buildSettings = ['VITE_API_ORIGIN', 'VITE_SITE_NAME', 'VITE_APP_VERSION'] as const;

// The program's version is written once, in the project line of CMakeLists.txt; the page's tests read it
// from there as the build does.
function projectVersion(): string {
  const project = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
  const version = /^project\(corvella VERSION (\S+)/m.exec(project)?.[1];
  if (version === undefined) {
    throw new Error('CMakeLists.txt names no project version');
  }
  return version;
}

export default defineConfig(({ command }) => {
  if (command === 'build') {
    const missing = buildSettings.filter((name) => !process.env[name]);
    if (missing.length > 0) {
      // A page built without them would talk to no service: refuse rather than embed it.
      throw new Error(`${missing.join(', ')} not set: build the page through CMake, which sets them`);
    }
  }
  return {
    plugins: [react(), tailwindcss()],
    build: {
      // Every asset stays a file of its own (a key of the embedded table), never a data: address.
      assetsInlineLimit: 0,
      // The web view is a current WebKit; no legacy output.
      target: 'safari16',
      reportCompressedSize: false,
    },
    test: {
      environment: 'happy-dom',
      // An origin of its own: the bridge checks that messages come from the page's own origin.
      environmentOptions: { happyDOM: { url: 'http://localhost/' } },
      include: ['src/**/*.test.{ts,tsx}'],
      setupFiles: ['src/test/setup.ts'],
      // Build settings as a test build of the page would have them.
      env: {
        VITE_API_ORIGIN: 'https://service.test',
        VITE_SITE_NAME: 'corvella.test',
        VITE_APP_VERSION: projectVersion(),
      },
      restoreMocks: true,
    },
  };
});
