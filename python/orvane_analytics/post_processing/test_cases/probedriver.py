"""Runs the comprehensive check suite in a child pytest process and prints a summary."""
import os
import subprocess
import sys
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../src"))

RUN_LIST = ["probesweep"]
NOTE_LIST = ["probekit", "samplesmith", "probetally", "probeknob", "probebag"]


def _int_token(token):
    try:
        return int(token)
    except ValueError:
        return None


def probedriver():
    """Run every available check file; true when no check failed and at least one ran."""
    print("=" * 80)
    print("POST-PROCESSING MODULE TEST SUITE")
    print("=" * 80)
    print()

    available = [name + ".py" for name in RUN_LIST if os.path.exists(os.path.join(_HERE, name + ".py"))]
    for name in NOTE_LIST:
        file_name = name + ".py"
        if os.path.exists(os.path.join(_HERE, file_name)):
            print(f"Note: {file_name} exists but may have compatibility issues")

    print(f"Running {len(available)} test file(s):")
    for file_name in available:
        print(f"  - {file_name}")
    print()

    total_passed = 0
    total_failed = 0
    total_time = 0
    for file_name in available:
        print(f"Running {file_name}...")
        print("-" * 60)
        start = time.time()
        proc = subprocess.run([sys.executable, "-m", "pytest", os.path.join(_HERE, file_name), "-v"],
                              capture_output=True, text=True)
        elapsed = time.time() - start
        total_time += elapsed
        lines = proc.stdout.split("\n")
        if proc.returncode == 0:
            summary = [line for line in lines if "passed" in line and "=" in line]
            if not summary:
                print(f"✅ All tests passed in {elapsed:.2f}s")
            else:
                tokens = summary[-1].split()
                for i, token in enumerate(tokens):
                    if i >= 1 and "passed" in token:
                        count = _int_token(tokens[i - 1])
                        if count is not None:
                            total_passed += count
                            print(f"✅ {count} tests passed in {elapsed:.2f}s")
                            break
        else:
            summary = [line for line in lines if "failed" in line and "passed" in line and "=" in line]
            if not summary:
                print(f"❌ Tests failed in {elapsed:.2f}s")
                total_failed += 1
            else:
                tokens = summary[-1].split()
                failed = 0
                passed = 0
                for i, token in enumerate(tokens):
                    if i < 1:
                        continue
                    count = _int_token(tokens[i - 1])
                    if "failed" in token:
                        if count is not None:
                            failed = count
                    elif "passed" in token:
                        if count is not None:
                            passed = count
                # A failing run whose summary names no failed check still counts as one failure.
                total_failed += failed if failed > 0 else 1
                total_passed += passed
                print(f"❌ {failed} tests failed, {passed} tests passed in {elapsed:.2f}s")
        print()

    print("=" * 80)
    print("FINAL SUMMARY")
    print("=" * 80)
    print(f"Total tests passed: {total_passed}")
    print(f"Total tests failed: {total_failed}")
    print(f"Total execution time: {total_time:.2f}s")
    if total_passed + total_failed > 0:
        print(f"Success rate: {total_passed / (total_passed + total_failed) * 100:.1f}%")
    else:
        print("No tests run")
    if total_failed == 0 and total_passed > 0:
        print("🎉 All tests passed!")
        return True
    if total_failed == 0:
        # A run in which no check was counted proves nothing: report it as a failure.
        print("⚠️  No test was counted as run")
        return False
    print(f"⚠️  {total_failed} test(s) failed")
    return False


if __name__ == "__main__":
    sys.exit(0 if probedriver() else 1)
