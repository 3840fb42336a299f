import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from './memoryRouter';
import { createAppRouter } from './router';
import { pauseAnimationsWhileHidden } from '../lib/pageVisibility';
import '../index.css';
import './motion.css';

pauseAnimationsWhileHidden();

const root = document.getElementById('root');
if (root === null) {
  throw new Error('index.html has no element with the id "root"');
}
createRoot(root).render(
  <StrictMode>
    <RouterProvider router={createAppRouter()} />
  </StrictMode>,
);
