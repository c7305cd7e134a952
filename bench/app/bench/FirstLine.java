package bench;

/**
 * The application of the start-up benchmark: says at once that its main runs.
 * With the argument "wait" it then runs until it is stopped, as a service.
 */
public final class FirstLine {

    private FirstLine() {
    }

    public static void main(String[] args) throws InterruptedException {
        System.out.println("main started");
        if (args.length > 0 && args[0].equals("wait")) {
            Thread.sleep(Long.MAX_VALUE);
        }
    }
}
