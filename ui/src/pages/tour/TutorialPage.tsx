import { useNavigate } from 'react-router';
import { Button } from '../../components/ui/button';

// The quick tour.
export function TutorialPage() {
  const navigate = useNavigate();
  return (
    <main className="flex flex-col items-center gap-4 pt-12 text-center">
      <h1 className="text-2xl font-semibold">Quick tour</h1>
      <Button onClick={() => void navigate('/onboarding')}>Continue</Button>
    </main>
  );
}
