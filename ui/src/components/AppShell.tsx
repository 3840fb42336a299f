import { Outlet } from 'react-router';

// The page's frame: every screen renders inside it, and it stays mounted for the page's life.
export function AppShell() {
  return (
    <div className="min-h-screen p-6">
      <Outlet />
    </div>
  );
}
