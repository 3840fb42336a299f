import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { toastStore } from '../lib/toast';

// A screen's first showing loads its code, which a test also transforms then: on a loaded machine that
// takes longer than the default second of findBy and waitFor.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  toastStore.reset();
});
