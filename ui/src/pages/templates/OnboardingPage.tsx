import { useNavigate } from 'react-router';
import { Button } from '../../components/ui/button';
import { markOnboardingCompleted } from '../../lib/storage';

// The shortcut templates.
export function OnboardingPage() {
  const navigate = useNavigate();
  return (
    <main className="flex flex-col items-center gap-4 pt-12 text-center">
      <h1 className="text-2xl font-semibold">Shortcut templates</h1>
      <Button
        onClick={() => {
          markOnboardingCompleted();
          void navigate('/');
        }}
      >
        SKIP
      </Button>
    </main>
  );
}
