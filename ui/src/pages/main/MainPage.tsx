import logo from '../../assets/corvella-logo.png';

export function MainPage() {
  return (
    <main className="flex flex-col items-center gap-4 pt-12 text-center">
      <img src={logo} alt="Corvella logo" className="size-32" />
      <h1 className="text-4xl font-semibold tracking-wide">Corvella</h1>
    </main>
  );
}
